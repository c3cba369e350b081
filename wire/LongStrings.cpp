#include "LongStrings.h"

#include <cstring>
#include <string>

namespace qel::wire {

namespace {

bool is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A top-level member's value found long and plain: [begin, end) of the
// frame, the characters between its quotes.
struct Span {
	size_t member; // its place among the object's members
	size_t begin, end;
};

// Reads a frame's top-level object just far enough to find the members and
// their values' extent. It trusts the frame to be JSON: cJSON judges the
// text that is left, and removing plain characters from inside a string
// changes neither its validity nor its meaning elsewhere.
class Scanner
{
public:
	explicit Scanner(std::string_view frame) : f_(frame) {}

	std::vector<Span> long_values(size_t min_length)
	{
		std::vector<Span> found;
		if (!skip_space() || f_[i_] != '{')
			return {};
		i_++;
		for (size_t member = 0;; member++) {
			if (!skip_space())
				return {};
			if (f_[i_] == '}' && member == 0)
				return found;
			bool plain = false;
			if (f_[i_] != '"' || !skip_string(plain) || !skip_space() || f_[i_] != ':')
				return {};
			i_++;
			if (!skip_space())
				return {};
			const size_t begin = i_ + 1;
			if (f_[i_] == '"') {
				if (!skip_string(plain))
					return {};
				if (plain && i_ - 1 - begin >= min_length)
					found.push_back({member, begin, i_ - 1});
			} else if (!skip_other_value()) {
				return {};
			}
			if (!skip_space())
				return {};
			if (f_[i_] == '}')
				return found;
			if (f_[i_] != ',')
				return {};
			i_++;
		}
	}

private:
	bool skip_space()
	{
		while (i_ < f_.size() && is_space(f_[i_]))
			i_++;
		return i_ < f_.size();
	}

	// From the opening quote to past the closing one; plain when every
	// character between is printable ASCII and no escape.
	bool skip_string(bool &plain)
	{
		plain = true;
		for (i_++; i_ < f_.size(); i_++) {
			const auto c = static_cast<unsigned char>(f_[i_]);
			if (c == '"') {
				i_++;
				return true;
			}
			if (c == '\\') {
				plain = false;
				i_++;
			} else if (c < 0x20 || c > 0x7E) {
				plain = false;
			}
		}
		return false;
	}

	// A number, literal, object or array: up to the ',' or '}' after it.
	bool skip_other_value()
	{
		int depth = 0;
		while (i_ < f_.size()) {
			const char c = f_[i_];
			if (c == '"') {
				bool plain = false;
				if (!skip_string(plain))
					return false;
				continue;
			}
			if (depth == 0 && (c == ',' || c == '}'))
				return true;
			if (c == '{' || c == '[')
				depth++;
			else if ((c == '}' || c == ']') && --depth < 0)
				return false;
			i_++;
		}
		return false;
	}

	std::string_view f_;
	size_t i_ = 0;
};

} // namespace

SplitRequest parse_frame_keeping_long_strings(std::string_view frame, size_t min_length)
{
	const std::vector<Span> spans =
		frame.size() > min_length ? Scanner(frame).long_values(min_length) : std::vector<Span>();
	if (spans.empty())
		return {parse_frame(frame), {}};

	std::string rest;
	size_t from = 0;
	for (const Span &span : spans) {
		rest.append(frame.substr(from, span.begin - from));
		from = span.end;
	}
	rest.append(frame.substr(from));
	SplitRequest split{parse_frame(rest), {}};
	if (!split.request)
		return split;
	cJSON *item = split.request->child;
	size_t member = 0;
	for (const Span &span : spans) {
		for (; item && member < span.member; member++)
			item = item->next;
		if (!item || !cJSON_IsString(item))
			return {};
		split.long_strings.push_back({item, frame.substr(span.begin, span.end - span.begin)});
	}
	return split;
}

std::optional<std::string_view> string_member(const Request &request, const char *key)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(request.tree, key);
	if (!cJSON_IsString(item))
		return std::nullopt;
	for (const LongString &long_string : request.long_strings)
		if (long_string.item == item)
			return long_string.text;
	return std::string_view(item->valuestring);
}

bool copy_long_strings(std::vector<LongString> &long_strings)
{
	bool copied = true;
	for (const LongString &long_string : long_strings) {
		const size_t length = long_string.text.size();
		auto *copy = static_cast<char *>(cJSON_malloc(length + 1));
		if (!copy) {
			copied = false;
			continue;
		}
		std::memcpy(copy, long_string.text.data(), length);
		copy[length] = '\0';
		cJSON_free(long_string.item->valuestring);
		long_string.item->valuestring = copy;
	}
	long_strings.clear();
	return copied;
}

} // namespace qel::wire
