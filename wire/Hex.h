// Hexadecimal texts of bytes, and random ones for names no peer can guess.
#ifndef QEL_WIRE_HEX_H
#define QEL_WIRE_HEX_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::wire {

// Lower-case digits, two per byte.
std::string to_hex(const unsigned char *bytes, size_t length);

// Two digits (either case) per byte into out, which holds length / 2 bytes.
// False for an odd length or any other character; out may then be partly
// written.
bool hex_decode_into(const char *text, size_t length, unsigned char *out);
// The same into a vector; none for anything but hexadecimal text.
std::optional<std::vector<unsigned char>> from_hex(std::string_view text);

// count bytes from OpenSSL's random generator as text; throws when it fails.
std::string random_hex(size_t count);

} // namespace qel::wire

#endif
