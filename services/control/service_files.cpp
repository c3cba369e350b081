/*
 * Thin wrappers that pass a path and text to write_file_atomically: one only creates a new file
 * with the given mode, the other replaces a file; each returns that call's result.
 */
#include "service_files.h"
#include "platform/files/replace_file.h"

namespace qel::services {

int write_new_file(const std::filesystem::path &path, std::string_view text, mode_t mode)
{
	return write_file_atomically(path.c_str(), text.data(), text.size(), static_cast<int>(mode), WRITE_FILE_NEW_ONLY);
}

int replace_file(const std::filesystem::path &path, std::string_view text)
{
	return write_file_atomically(path.c_str(), text.data(), text.size(), -1, WRITE_FILE_REPLACE);
}

} // namespace qel::services
