/*
 * Decodes Base64 leniently: a compile-time table maps each of the 64 alphabet characters to its
 * six-bit value and every other byte to zero, and Base64Decode packs each group of four into three
 * bytes.
 */
#include "Base64.h"

#include <array>

namespace seal {

namespace {

constexpr std::array<unsigned char, 256> MakeTable()
{
    std::array<unsigned char, 256> table{};
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr std::array<unsigned char, 256> kTable = MakeTable();

} // namespace

size_t Base64Decode(const unsigned char* text, size_t length, unsigned char* out)
{
    const size_t groups = length / 4;
    for (size_t g = 0; g < groups; ++g) {
        const unsigned char* in = text + 4 * g;
        const unsigned value = kTable[in[0]] << 18 | kTable[in[1]] << 12 | kTable[in[2]] << 6 | kTable[in[3]];
        out[3 * g] = static_cast<unsigned char>(value >> 16);
        out[3 * g + 1] = static_cast<unsigned char>(value >> 8);
        out[3 * g + 2] = static_cast<unsigned char>(value);
    }
    size_t decoded = groups * 3;
    // Looks at no more than the last two characters of the whole groups; e.g. "QQ==" writes 3
    // bytes, both '=' are counted, and the result is 1.
    for (size_t i = groups * 4; i > groups * 4 - 2 && i > 0 && text[i - 1] == '='; --i)
        --decoded;
    return decoded;
}

} // namespace seal
