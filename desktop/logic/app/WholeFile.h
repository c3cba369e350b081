// Files the programs write for the user, put in place only when complete:
// a temporary file beside the target, renamed over it.
#ifndef QEL_DESKTOP_WHOLE_FILE_H
#define QEL_DESKTOP_WHOLE_FILE_H

#include <filesystem>
#include <string_view>

namespace desktop {

// False when the file cannot be written; the old file then stays.
bool WriteWholeFile(const std::filesystem::path &path, std::string_view text);

} // namespace desktop

#endif
