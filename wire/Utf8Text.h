// UTF-8 at the byte level: one character's length, a cut that never splits a
// character, and the fixed-size, NUL-ended text fields of the document
// core's and the seal library's records.
#ifndef QEL_WIRE_UTF8_TEXT_H
#define QEL_WIRE_UTF8_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::wire {

// Length of the UTF-8 sequence at the start of text, or 0 when it is not a
// valid, shortest-form encoding of a scalar value (or text is empty).
size_t utf8_sequence(std::string_view text);

// The longest start of text of at most max_bytes that does not cut a
// character in two. Bytes that are not valid UTF-8 count as characters of one
// byte.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// Copies the cut text into a field of field_size bytes and zeroes the rest,
// so the field always ends with a NUL.
void copy_to_field(char *field, size_t field_size, std::string_view text);

template <size_t N>
void copy_to_field(char (&field)[N], std::string_view text)
{
	copy_to_field(field, N, text);
}

// The text of a field that may lack its NUL.
template <size_t N>
std::string_view field_text(const char (&field)[N])
{
	size_t n = 0;
	while (n < N && field[n])
		++n;
	return {field, n};
}

// Decodes one character at text[*at] and advances *at past it; a byte that
// does not start a valid sequence decodes as itself.
char32_t next_code_point(std::string_view text, size_t *at);

void append_utf8(std::string &out, char32_t c);

} // namespace qel::wire

#endif
