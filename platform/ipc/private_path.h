// Paths of named objects inside the runtime folder (internal to qel_ipc).
#ifndef QEL_PLATFORM_PRIVATE_PATH_H
#define QEL_PLATFORM_PRIVATE_PATH_H

#include <filesystem>
#include <optional>
#include <string_view>

namespace qel::platform {

// True for a plain file name: not empty, no '/', no NUL, not "." or "..".
bool is_plain_name(std::string_view name);

// "<runtime dir>/<name><suffix>", or empty when the name is not plain or the
// runtime folder is not usable.
std::optional<std::filesystem::path> named_object_path(std::string_view name, std::string_view suffix);

} // namespace qel::platform

#endif
