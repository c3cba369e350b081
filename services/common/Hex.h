// Hexadecimal texts of bytes, and random ones for names no peer can guess.
#ifndef QEL_SERVICES_HEX_H
#define QEL_SERVICES_HEX_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::service {

// Lower-case digits, two per byte.
std::string to_hex(const unsigned char *bytes, size_t length);
// The bytes of lower-case digits, two per byte; none for anything else.
std::optional<std::vector<unsigned char>> from_hex(std::string_view text);

// count bytes from OpenSSL's random generator as text; throws when it fails.
std::string random_hex(size_t count);

} // namespace qel::service

#endif
