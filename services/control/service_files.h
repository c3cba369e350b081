// Whole-file writes of the service managers: a registration appears complete
// or not at all, and a status file is replaced, never rewritten in place.
#ifndef QEL_SERVICES_SERVICE_FILES_H
#define QEL_SERVICES_SERVICE_FILES_H

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace qel::services {

// Writes a new file with that mode; EEXIST when the path is taken. 0 or errno.
int write_new_file(const std::filesystem::path &path, std::string_view text, mode_t mode);

// Replaces the file (or makes it) with the text. 0 or errno.
int replace_file(const std::filesystem::path &path, std::string_view text);

} // namespace qel::services

#endif
