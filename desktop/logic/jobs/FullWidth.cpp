/*
 * Converts printable ASCII and the blank to their full-width forms by decoding the UTF-8 one code
 * point at a time; every other character keeps its original bytes.
 */
#include "FullWidth.h"

#include "wire/Utf8Text.h"

namespace qel::desktop {

char32_t ToFullWidth(char32_t c)
{
    if (c == 0x20)
        return 0x3000;
    if (c >= 0x21 && c <= 0x7E)
        return c + 0xFEE0;
    return 0;
}

std::string FullWidthText(std::string_view text)
{
    std::string out;
    // A full-width form takes three UTF-8 bytes for one input byte, so three times the input size
    // is enough room.
    out.reserve(text.size() * 3);
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t full = ToFullWidth(wire::next_code_point(text, &at));
        if (full)
            wire::append_utf8(out, full);
        else
            out.append(text.substr(start, at - start));
    }
    return out;
}

std::string KeywordForm(std::string_view text)
{
    std::string kept;
    for (char c : text)
        if (c != ' ')
            kept += c;
    return FullWidthText(kept);
}

} // namespace qel::desktop
