// This user's private folders for named objects and temporary files.
#ifndef QEL_PLATFORM_RUNTIME_DIR_H
#define QEL_PLATFORM_RUNTIME_DIR_H

#include <filesystem>
#include <optional>
#include <string_view>

namespace qel::platform {

// The folder of this user's named objects: the setting QEL_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/qel, else /tmp/qel-<uid>, or, when another user made that
// one first (or it is not a private folder), ~/.cache/qel/run. Created with
// mode 0700 when missing; empty when the folder chosen cannot be made, is
// not a folder, is a symbolic link, belongs to another user or can be
// reached by others.
std::optional<std::filesystem::path> runtime_dir();

// A private folder of this user for one purpose ("VelinMServiceWSnt",
// "VelinMSignTool", ...) under the runtime folder, created 0700 with the same
// checks. Temporary files of a program live here, never in a shared folder.
std::optional<std::filesystem::path> private_dir(std::string_view purpose);

} // namespace qel::platform

#endif
