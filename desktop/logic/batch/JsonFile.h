// JSON files the client writes for the user: printed indented, as the
// cJSON printer formats them, and put in place only when complete.
#ifndef QEL_DESKTOP_JSON_FILE_H
#define QEL_DESKTOP_JSON_FILE_H

#include <cjson/cJSON.h>

#include <filesystem>

namespace qel::desktop {

// False when the file cannot be written; the old file then stays.
bool WriteJsonFile(const cJSON &json, const std::filesystem::path &path);

} // namespace qel::desktop

#endif
