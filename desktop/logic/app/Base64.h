// Standard Base64 (RFC 4648 alphabet, '=' padding) for the JSON messages of
// the document service.
#ifndef QEL_DESKTOP_BASE64_H
#define QEL_DESKTOP_BASE64_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

std::string Base64Encode(const unsigned char *bytes, size_t length);

// The decoded bytes, or nothing when the text is not canonical Base64 (a
// character outside the alphabet, a length that is not a multiple of four,
// or padding anywhere but at the end).
std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text);

} // namespace desktop

#endif
