/*
 * Works on UTF-8 byte by byte. utf8_sequence validates one sequence, and utf8_prefix,
 * copy_to_field and next_code_point step through text with it, treating an invalid byte as a
 * one-byte character; append_utf8 encodes in the other direction.
 */
#include "Utf8Text.h"

#include <cstring>

namespace qel::wire {

size_t utf8_sequence(std::string_view text)
{
	if (text.empty())
		return 0;
	const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
	const unsigned char lead = byte(0);
	if (lead < 0x80)
		return 1;
	size_t length;
	unsigned min_second = 0x80, max_second = 0xBF;
	// C0 and C1 could only start overlong two-byte forms, so two-byte leads start at C2.
	if (lead >= 0xC2 && lead <= 0xDF)
		length = 2;
	else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		// Narrowing the second byte's range rejects overlong forms after E0 and F0, UTF-16
		// surrogates after ED, and values above U+10FFFF after F4.
		if (lead == 0xE0)
			min_second = 0xA0;
		if (lead == 0xED)
			max_second = 0x9F;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		if (lead == 0xF0)
			min_second = 0x90;
		if (lead == 0xF4)
			max_second = 0x8F;
	} else
		return 0;
	if (text.size() < length || byte(1) < min_second || byte(1) > max_second)
		return 0;
	for (size_t i = 2; i < length; i++)
		if ((byte(i) & 0xC0) != 0x80)
			return 0;
	return length;
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes)
{
	size_t end = 0;
	while (end < text.size()) {
		const size_t length = utf8_sequence(text.substr(end));
		const size_t step = length ? length : 1;
		// With max_bytes 2, "aé" stops after "a", because the two bytes of é would end at 3.
		if (end + step > max_bytes)
			break;
		end += step;
	}
	return text.substr(0, end);
}

void copy_to_field(char *field, size_t field_size, std::string_view text)
{
	if (field_size == 0)
		return;
	// One byte is held back for the NUL, which the memset before the copy supplies.
	const std::string_view cut = utf8_prefix(text, field_size - 1);
	std::memset(field, 0, field_size);
	std::memcpy(field, cut.data(), cut.size());
}

char32_t next_code_point(std::string_view text, size_t *at)
{
	const size_t length = utf8_sequence(text.substr(*at));
	if (length == 0)
		return static_cast<unsigned char>(text[(*at)++]);
	// The lead's payload mask is 0x7F >> length, for example 0x1F for two bytes: C3 A9 gives 0x03
	// << 6 | 0x29 = 0xE9.
	char32_t c = static_cast<unsigned char>(text[*at]) & (0x7F >> (length == 1 ? 0 : length));
	for (size_t k = 1; k < length; ++k)
		c = c << 6 | (static_cast<unsigned char>(text[*at + k]) & 0x3F);
	*at += length;
	return c;
}

void append_utf8(std::string &out, char32_t c)
{
	if (c < 0x80) {
		out += static_cast<char>(c);
	} else if (c < 0x800) {
		out += static_cast<char>(0xC0 | c >> 6);
		out += static_cast<char>(0x80 | (c & 0x3F));
	} else if (c < 0x10000) {
		out += static_cast<char>(0xE0 | c >> 12);
		out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
	} else {
		out += static_cast<char>(0xF0 | c >> 18);
		out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
		out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
	}
}

} // namespace qel::wire
