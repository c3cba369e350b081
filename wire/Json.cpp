#include "Json.h"

#include "Base64.h"
#include "Utf8Text.h"

#include <iconv.h>
#include <openssl/crypto.h>
#include <strings.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qel::wire {

namespace {

bool is_json_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::array<const char *, 4> secret_keys = {"pin", "NewPin", "NewPinTwice", "pwdMd5"};

bool is_secret_key(const char *key)
{
	if (!key)
		return false;
	for (const char *secret : secret_keys)
		if (strcasecmp(key, secret) == 0)
			return true;
	return false;
}

// The value is replaced whatever its type; the item keeps its key.
void mask_secrets(cJSON *item)
{
	for (cJSON *child = item ? item->child : nullptr; child; child = child->next) {
		if (is_secret_key(child->string)) {
			cJSON *masked = cJSON_CreateString("***");
			if (!masked)
				return;
			masked->string = child->string;
			masked->type |= child->type & cJSON_StringIsConst;
			child->string = nullptr;
			cJSON_ReplaceItemViaPointer(item, child, masked);
			child = masked;
			continue;
		}
		mask_secrets(child);
	}
}

// Whether a JSON text has the escape "\u0000" inside a string: cJSON would
// end the decoded string there, so "a.pdf\u0000.txt" would reach a command
// as "a.pdf".
bool has_escaped_nul(std::string_view text)
{
	bool in_string = false;
	for (size_t i = 0; i < text.size(); i++) {
		if (!in_string) {
			in_string = text[i] == '"';
			continue;
		}
		if (text[i] == '"')
			in_string = false;
		else if (text[i] == '\\') {
			if (text.substr(i + 1, 5) == "u0000")
				return true;
			i++;
		}
	}
	return false;
}

// Whether tail is the start of a multi-byte UTF-8 sequence that the text
// ends before completing (a fixed-size field cut inside a character).
bool is_cut_utf8_sequence(std::string_view tail)
{
	const auto lead = static_cast<unsigned char>(tail[0]);
	const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
		: lead >= 0xE0 && lead <= 0xEF                 ? 3
		: lead >= 0xF0 && lead <= 0xF4                 ? 4
													   : 0;
	if (length == 0 || tail.size() >= length)
		return false;
	for (size_t i = 1; i < tail.size(); i++)
		if ((static_cast<unsigned char>(tail[i]) & 0xC0) != 0x80)
			return false;
	return true;
}

// The UTF-8 text before a character cut at its end, when that is all that
// keeps the bytes from being valid UTF-8.
std::optional<std::string_view> utf8_before_cut(std::string_view bytes)
{
	for (size_t cut = 1; cut <= 3 && cut <= bytes.size(); cut++) {
		const std::string_view head = bytes.substr(0, bytes.size() - cut);
		if (is_cut_utf8_sequence(bytes.substr(head.size())) && is_valid_utf8(head))
			return head;
	}
	return std::nullopt;
}

// GB18030 text as UTF-8; a character cut at the end is dropped.
std::optional<std::string> from_gb18030(std::string_view bytes)
{
	iconv_t cd = iconv_open("UTF-8", "GB18030");
	if (cd == reinterpret_cast<iconv_t>(-1))
		return std::nullopt;
	std::string out(bytes.size() * 4 + 4, '\0');
	char *in = const_cast<char *>(bytes.data());
	size_t in_left = bytes.size();
	char *dst = out.data();
	size_t out_left = out.size();
	const bool failed = iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1);
	// EINVAL: iconv stopped before an incomplete character at the end.
	const bool cut_at_end = failed && errno == EINVAL;
	iconv_close(cd);
	if (failed && !cut_at_end)
		return std::nullopt;
	out.resize(out.size() - out_left);
	if (!is_valid_utf8(out))
		return std::nullopt;
	return out;
}

// Characters of a string as cJSON prints it, quotes included.
size_t printed_string_bound(const char *text)
{
	size_t size = 2;
	for (const char *c = text ? text : ""; *c; c++) {
		const auto byte = static_cast<unsigned char>(*c);
		size += byte == '"' || byte == '\\' ? 2 : byte < 0x20 ? 6 : 1;
	}
	return size;
}

// At least the characters cJSON prints for the item at depth (formatted or
// not) and its terminating NUL.
size_t printed_size_bound(const cJSON *item, size_t depth)
{
	size_t size = 32 + depth + printed_string_bound(item->string);
	if (cJSON_IsString(item) || cJSON_IsRaw(item))
		size += printed_string_bound(item->valuestring);
	for (const cJSON *child = item->child; child; child = child->next)
		size += printed_size_bound(child, depth + 1);
	return size;
}

} // namespace

Json parse_frame(std::string_view frame)
{
	if (frame.find('\0') != std::string_view::npos || !is_valid_utf8(frame) || has_escaped_nul(frame))
		return nullptr;
	const char *end = nullptr;
	Json root(cJSON_ParseWithLengthOpts(frame.data(), frame.size(), &end, 0));
	if (!root || !end)
		return nullptr;
	for (const char *p = end; p < frame.data() + frame.size(); p++)
		if (!is_json_space(*p))
			return nullptr;
	return root;
}

std::string print_json(const cJSON *item, bool formatted)
{
	// One buffer of at least the printed size, so that a large reply (a
	// document in Base64) is neither grown step by step nor copied after.
	const size_t bound = printed_size_bound(item, 1);
	if (bound < INT_MAX) {
		std::string text(bound, '\0');
		if (cJSON_PrintPreallocated(const_cast<cJSON *>(item), text.data(), static_cast<int>(bound), formatted)) {
			text.resize(std::strlen(text.c_str()));
			return text;
		}
	}
	char *text = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
	if (!text)
		return {};
	std::string result(text);
	cJSON_free(text);
	return result;
}

bool is_valid_utf8(std::string_view bytes)
{
	while (!bytes.empty()) {
		const size_t length = utf8_sequence(bytes);
		if (length == 0)
			return false;
		bytes.remove_prefix(length);
	}
	return true;
}

std::string utf8_text(std::string_view bytes)
{
	if (is_valid_utf8(bytes))
		return std::string(bytes);
	if (auto head = utf8_before_cut(bytes))
		return std::string(*head);
	if (auto converted = from_gb18030(bytes))
		return *converted;
	std::string out;
	while (!bytes.empty()) {
		const size_t length = utf8_sequence(bytes);
		if (length == 0) {
			out += "\xEF\xBF\xBD";
			bytes.remove_prefix(1);
			continue;
		}
		out.append(bytes.substr(0, length));
		bytes.remove_prefix(length);
	}
	return out;
}

const char *get_string(const cJSON *object, const char *key)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
	return cJSON_IsString(item) ? item->valuestring : nullptr;
}

std::optional<int> get_int(const cJSON *object, const char *key)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
	if (!cJSON_IsNumber(item))
		return std::nullopt;
	const double value = item->valuedouble;
	if (std::isnan(value))
		return 0;
	if (value >= INT_MAX)
		return INT_MAX;
	if (value <= INT_MIN)
		return INT_MIN;
	return static_cast<int>(value);
}

std::string get_text(const cJSON *object, const char *key)
{
	const char *text = get_string(object, key);
	return text ? text : "";
}

cJSON *base64_string_item(const unsigned char *bytes, size_t length)
{
	char *text = static_cast<char *>(cJSON_malloc(base64_encoded_size(length) + 1));
	cJSON *item = text ? cJSON_CreateString("") : nullptr;
	if (!item) {
		cJSON_free(text);
		return nullptr;
	}
	base64_encode_into(text, bytes, length);
	cJSON_free(item->valuestring);
	item->valuestring = text;
	return item;
}

std::string context_text(const void *issuer)
{
	char text[32];
	std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(issuer)));
	return text;
}

std::string masked_for_log(const cJSON *message, size_t max_bytes)
{
	Json copy(cJSON_Duplicate(message, 1));
	if (!copy)
		return "(message not shown)";
	mask_secrets(copy.get());
	std::string text = print_json(copy.get(), false);
	if (text.size() <= max_bytes)
		return text;
	const size_t full = text.size();
	text.resize(utf8_prefix(text, max_bytes).size());
	return text + "... (" + std::to_string(full) + " bytes)";
}

namespace {

// Every string value of the item, at any depth.
void wipe_strings(cJSON *item)
{
	if (cJSON_IsString(item) && item->valuestring)
		OPENSSL_cleanse(item->valuestring, std::strlen(item->valuestring));
	for (cJSON *child = item->child; child; child = child->next)
		wipe_strings(child);
}

} // namespace

void remove_members(cJSON *message, bool (*removed)(const char *key))
{
	for (cJSON *child = message ? message->child : nullptr; child;) {
		cJSON *next = child->next;
		if (child->string && removed(child->string)) {
			cJSON *secret = cJSON_DetachItemViaPointer(message, child);
			wipe_strings(secret);
			cJSON_Delete(secret);
		} else
			remove_members(child, removed);
		child = next;
	}
}

void wipe_secrets(cJSON *message)
{
	for (cJSON *child = message ? message->child : nullptr; child; child = child->next) {
		if (is_secret_key(child->string) && cJSON_IsString(child) && child->valuestring)
			OPENSSL_cleanse(child->valuestring, std::strlen(child->valuestring));
		else
			wipe_secrets(child);
	}
}

void JsonWipeDelete::operator()(cJSON *item) const
{
	wipe_secrets(item);
	cJSON_Delete(item);
}

} // namespace qel::wire
