// UTF-8 helpers for texts that go into fixed-width fields.
#ifndef QEL_DESKTOP_UTF8_TEXT_H
#define QEL_DESKTOP_UTF8_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::desktop {

// The longest start of text that fits max_bytes without cutting a character
// in two. Bytes that are not valid UTF-8 count as characters of one byte.
std::string_view CutUtf8(std::string_view text, size_t max_bytes);

// Copies the cut text into a field of field_size bytes and zeroes the rest,
// so the field always ends with a NUL.
void CopyToField(char *field, size_t field_size, std::string_view text);

template <size_t N>
void CopyToField(char (&field)[N], std::string_view text)
{
    CopyToField(field, N, text);
}

// The text of a field that may lack its NUL.
template <size_t N>
std::string_view FieldText(const char (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n])
        ++n;
    return {field, n};
}

// Decodes one character at text[*at] and advances *at past it; a byte that
// does not start a valid sequence decodes as itself.
char32_t NextCodePoint(std::string_view text, size_t *at);

void AppendUtf8(std::string &out, char32_t c);

} // namespace qel::desktop

#endif
