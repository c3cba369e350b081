/*
 * Encodes bytes as standard Base64 with '=' padding and decodes them back, treating each four
 * characters as one 24-bit group of four sextets.
 */
#include "Base64.h"

namespace desktop {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet; -1, which '=' also gets, makes decoding fail.
int SextetOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::string Base64Encode(const unsigned char *bytes, size_t length)
{
    std::string out;
    // Each started group of three bytes takes four characters, so 4 bytes reserve 8.
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        // Missing bytes of the last group count as zero: the single byte 0x4D gives group 0x4D0000
        // and the text "TQ==".
        const unsigned group = bytes[i] << 16 | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        out += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        unsigned group = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Padded places add zero bits: "TQ==" rebuilds 0x4D0000 and, with two pads, yields the
            // single byte 0x4D. Empty text yields no bytes.
            const bool padded = last && k >= 4 - padding;
            const int sextet = padded ? 0 : SextetOf(text[i + k]);
            if (sextet < 0)
                return std::nullopt;
            group = group << 6 | static_cast<unsigned>(sextet);
        }
        out.push_back(static_cast<unsigned char>(group >> 16));
        if (!last || padding < 2)
            out.push_back(static_cast<unsigned char>(group >> 8));
        if (!last || padding < 1)
            out.push_back(static_cast<unsigned char>(group));
    }
    return out;
}

} // namespace desktop
