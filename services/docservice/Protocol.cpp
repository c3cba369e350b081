/*
 * Recognises titles that only look like the service's own, and builds the broadcast messages.
 * reading maps a title through NFKC case folding and NFD, drops marks, separators, controls,
 * format and default-ignorable characters, and ends with ICU's confusable skeleton.
 * is_service_title compares that reading with the readings of job_title and key_title, computed
 * once. mixes_scripts uses the same shared spoof checker at its highly restrictive level. The rest
 * format the local time and the MsgBroadcast JSON.
 */
#include "Protocol.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qel::docservice {

namespace {

// ICU's checker of confusables and scripts, set up once; its checks may run
// on several threads at once.
const USpoofChecker *spoof_checker()
{
	// When setup fails, the checker is null. reading then skips the skeleton, and mixes_scripts
	// reports every title as mixed.
	static const USpoofChecker *checker = [] {
		UErrorCode status = U_ZERO_ERROR;
		USpoofChecker *made = uspoof_open(&status);
		uspoof_setChecks(made, USPOOF_RESTRICTION_LEVEL, &status);
		uspoof_setRestrictionLevel(made, USPOOF_HIGHLY_RESTRICTIVE);
		return U_SUCCESS(status) ? made : nullptr;
	}();
	return checker;
}

std::u16string normalised(const UNormalizer2 *form, const std::u16string &text)
{
	UErrorCode status = U_ZERO_ERROR;
	// The first pass, with no buffer, reports the length needed; the second fills a buffer of that
	// size. Any failure gives an empty text.
	const int32_t length = unorm2_normalize(form, text.data(), int32_t(text.size()), nullptr, 0, &status);
	std::u16string out(size_t(std::max(length, 0)), u'\0');
	status = U_ZERO_ERROR;
	unorm2_normalize(form, text.data(), int32_t(text.size()), out.data(), length, &status);
	return U_SUCCESS(status) ? out : std::u16string();
}

// What a title reads as: compatibility forms folded (fullwidth letters),
// case folded, and without invisible characters, combining marks, blanks
// or controls; then its confusables' skeleton, so that a letter of another
// script that looks the same reads the same.
std::u16string reading(std::string_view title)
{
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	// Malformed UTF-8 becomes U+FFFD, so a bad byte reads as one character instead of stopping the
	// conversion.
	u_strFromUTF8WithSub(nullptr, 0, &length, title.data(), int32_t(title.size()), 0xFFFD, nullptr, &status);
	std::u16string text(size_t(length), u'\0');
	status = U_ZERO_ERROR;
	u_strFromUTF8WithSub(text.data(), length, nullptr, title.data(), int32_t(title.size()), 0xFFFD, nullptr, &status);
	status = U_ZERO_ERROR;
	text = normalised(unorm2_getNFKCCasefoldInstance(&status), text);
	status = U_ZERO_ERROR;
	// NFD splits accented letters so their marks can be dropped below: é becomes e plus a
	// combining accent, and reads as e.
	const std::u16string decomposed = normalised(unorm2_getNFDInstance(&status), text);
	std::u16string kept;
	for (int32_t i = 0; i < int32_t(decomposed.size());) {
		UChar32 c;
		U16_NEXT(decomposed.data(), i, int32_t(decomposed.size()), c);
		const int32_t mask = U_GET_GC_MASK(c);
		// Marks, all separators, controls, format characters and default-ignorables are skipped.
		// After case folding, "Sign Job" and "signjob" therefore read the same.
		if ((mask & (U_GC_M_MASK | U_GC_Z_MASK | U_GC_CC_MASK | U_GC_CF_MASK)) != 0 ||
			u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
			continue;
		UChar units[U16_MAX_LENGTH];
		int32_t n = 0;
		U16_APPEND_UNSAFE(units, n, c);
		kept.append(units, size_t(n));
	}
	status = U_ZERO_ERROR;
	const USpoofChecker *checker = spoof_checker();
	if (!checker)
		return kept;
	length = uspoof_getSkeleton(checker, 0, kept.data(), int32_t(kept.size()), nullptr, 0, &status);
	std::u16string skeleton(size_t(std::max(length, 0)), u'\0');
	status = U_ZERO_ERROR;
	uspoof_getSkeleton(checker, 0, kept.data(), int32_t(kept.size()), skeleton.data(), length, &status);
	// If no skeleton can be made, the cleaned text is compared as it stands.
	return U_SUCCESS(status) ? skeleton : kept;
}

} // namespace

bool is_service_title(std::string_view title)
{
	// Both readings are computed once, at the first call.
	static const std::u16string job = reading(job_title), key = reading(key_title);
	const std::u16string read = reading(title);
	return read == job || read == key;
}

bool mixes_scripts(std::string_view title)
{
	const USpoofChecker *checker = spoof_checker();
	UErrorCode status = U_ZERO_ERROR;
	const int32_t found =
		checker ? uspoof_checkUTF8(checker, title.data(), int32_t(title.size()), nullptr, &status) : 0;
	// A missing checker or an ICU error counts as mixing, just like a title that fails the
	// restriction level.
	return !checker || U_FAILURE(status) || (found & USPOOF_RESTRICTION_LEVEL) != 0;
}

std::string local_time_text(std::time_t when)
{
	std::tm local{};
	localtime_r(&when, &local);
	// tm_gmtoff is in seconds east of UTC. The offset becomes hours and minutes in HHMM form: 330
	// minutes east gives 0530.
	const long minutes_east = local.tm_gmtoff / 60;
	const long zone = std::labs(minutes_east) / 60 * 100 + std::labs(minutes_east) % 60;
	char text[64];
	std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d%c%04ld", local.tm_year + 1900, local.tm_mon + 1,
		local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, minutes_east > 0 ? '+' : '-', zone);
	return text;
}

Json broadcast_message(std::string_view title, const cJSON *body, std::string_view time)
{
	Json message(cJSON_CreateObject());
	cJSON_AddStringToObject(message.get(), "msg", "MsgBroadcast");
	cJSON_AddStringToObject(message.get(), "time", std::string(time).c_str());
	cJSON_AddStringToObject(message.get(), "title", std::string(title).c_str());
	// The body is deep-copied, so the caller keeps its own.
	cJSON_AddItemToObject(message.get(), "body", cJSON_Duplicate(body, 1));
	return message;
}

std::string key_push_text(const services::KeyRecord &record, services::KeyTable::Change change)
{
	Json message(cJSON_CreateObject());
	cJSON_AddStringToObject(message.get(), "msg", "MsgBroadcast");
	cJSON_AddStringToObject(message.get(), "title", key_title);
	cJSON *body = cJSON_AddObjectToObject(message.get(), "body");
	cJSON_AddStringToObject(body, "sn", wire::utf8_text(record.serial()).c_str());
	cJSON_AddStringToObject(body, "sealSubject", wire::utf8_text(record.subject()).c_str());
	// stat is 1 for a key plugged in and 0 for any other change.
	cJSON_AddNumberToObject(body, "stat", change == services::KeyTable::Change::plugged ? 1 : 0);
	return wire::print_json(message.get());
}

} // namespace qel::docservice
