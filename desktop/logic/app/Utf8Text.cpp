/*
 * Reads, cuts and writes UTF-8 for fixed-width fields. SequenceLength accepts only shortest-form
 * sequences up to U+10FFFF that are not surrogates; CutUtf8 walks the text with it, treating any
 * invalid byte as one character, so a cut never splits a valid character. CopyToField uses that
 * cut to fill a NUL-ended field, NextCodePoint decodes with the same rules, and AppendUtf8
 * encodes.
 */
#include "Utf8Text.h"

#include <cstring>

namespace qel::desktop {

namespace {
// Length of the valid sequence at text[at], or 0.
size_t SequenceLength(std::string_view text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    char32_t min;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence that runs past the end of the text is invalid, so a cut lead byte counts as one
    // byte.
    if (at + length > text.size())
        return 0;
    // Keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    char32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (next & 0x3F);
    }
    // Example: C0 80 decodes to 0, below the two-byte minimum 0x80, so this overlong form is
    // rejected.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}
} // namespace

std::string_view CutUtf8(std::string_view text, size_t max_bytes)
{
    size_t end = 0;
    while (end < text.size()) {
        const size_t length = SequenceLength(text, end);
        const size_t step = length ? length : 1;
        // Example: "aé" (61 C3 A9) with max_bytes 2 takes 'a', then 1 + 2 > 2 stops before é,
        // giving "a".
        if (end + step > max_bytes)
            break;
        end += step;
    }
    return text.substr(0, end);
}

void CopyToField(char *field, size_t field_size, std::string_view text)
{
    if (field_size == 0)
        return;
    // One byte is kept back so the zeroed field always ends in a NUL; a one-byte field ends up
    // holding just the NUL.
    const std::string_view cut = CutUtf8(text, field_size - 1);
    std::memset(field, 0, field_size);
    std::memcpy(field, cut.data(), cut.size());
}

char32_t NextCodePoint(std::string_view text, size_t *at)
{
    const size_t length = SequenceLength(text, *at);
    if (length == 0)
        return static_cast<unsigned char>(text[(*at)++]);
    // For a one-byte sequence the mask is 0x7F; longer ones use the same mask as SequenceLength.
    char32_t c = static_cast<unsigned char>(text[*at]) & (0x7F >> (length == 1 ? 0 : length));
    for (size_t k = 1; k < length; ++k)
        c = c << 6 | (static_cast<unsigned char>(text[*at + k]) & 0x3F);
    *at += length;
    return c;
}

void AppendUtf8(std::string &out, char32_t c)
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
        // Every value from 0x10000 on takes the four-byte form.
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace qel::desktop
