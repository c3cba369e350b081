/*
 * Decodes hexadecimal and Base64 text strictly: HexDecode maps digit pairs through
 * hex_digit_value, and Base64Decode looks each character up in a compile-time table where every
 * byte outside the alphabet holds kNotADigit. A stray character, including a '=' before the
 * padding, makes the decoding return false.
 */
#include "BytesFromText.h"

#include "hex_digit.h"

#include <array>

namespace seal {

namespace {

// Lies above any six-bit value (0 to 63), so it never matches a real digit.
constexpr unsigned char kNotADigit = 0xFF;

constexpr std::array<unsigned char, 256> MakeBase64Table()
{
    std::array<unsigned char, 256> table{};
    table.fill(kNotADigit);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr std::array<unsigned char, 256> kBase64 = MakeBase64Table();

bool IsBlank(unsigned char c)
{
    return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

} // namespace

bool HexDecode(const unsigned char* text, size_t length, unsigned char* out)
{
    if (length % 2 != 0)
        return false;
    for (size_t i = 0; i < length / 2; ++i) {
        const int high = hex_digit_value(text[2 * i]), low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

bool Base64Decode(const unsigned char* text, size_t length, unsigned char* out, size_t& decoded)
{
    // Trailing blanks are cut before the length check, so "QQ==\r\n" counts as four characters.
    while (length > 0 && IsBlank(text[length - 1]))
        --length;
    if (length % 4 != 0)
        return false;
    size_t padding = 0;
    while (padding < 2 && padding < length && text[length - 1 - padding] == '=')
        ++padding;
    const size_t groups = length / 4;
    for (size_t g = 0; g < groups; ++g) {
        unsigned char digits[4];
        for (size_t i = 0; i < 4; ++i) {
            const size_t at = 4 * g + i;
            // Padding positions decode as zero bits; e.g. "QQ==" has padding 2 and one group, and
            // yields 3 - 2 = 1 byte.
            digits[i] = at >= length - padding ? 0 : kBase64[text[at]];
            if (digits[i] == kNotADigit)
                return false;
        }
        const unsigned value = digits[0] << 18 | digits[1] << 12 | digits[2] << 6 | digits[3];
        out[3 * g] = static_cast<unsigned char>(value >> 16);
        out[3 * g + 1] = static_cast<unsigned char>(value >> 8);
        out[3 * g + 2] = static_cast<unsigned char>(value);
    }
    decoded = groups * 3 - padding;
    return true;
}

} // namespace seal
