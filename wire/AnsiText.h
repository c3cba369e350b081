// Texts between the peers' UTF-8 and the ANSI charset that the document core
// and the seal library take and give (paths, field and image names).
#ifndef QEL_WIRE_ANSI_TEXT_H
#define QEL_WIRE_ANSI_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace qel::wire {

// None for a null text or one the ANSI charset cannot hold.
std::optional<std::string> to_ansi(const char *utf8);

// Always valid UTF-8, fit for JSON.
std::string to_utf8(std::string_view ansi);

} // namespace qel::wire

#endif
