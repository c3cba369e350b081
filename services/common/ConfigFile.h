// A service's program folder, its JSON configuration file and the typed
// reads of its keys.
#ifndef QEL_SERVICES_CONFIG_FILE_H
#define QEL_SERVICES_CONFIG_FILE_H

#include "wire/Json.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::services {

// The folder of the running program (/proc/self/exe).
std::filesystem::path program_file_folder();

// The file's JSON object; null when the file is missing, longer than
// max_bytes, or not a JSON object.
wire::Json read_configuration(const std::filesystem::path &file, size_t max_bytes = size_t(1) << 20);

// A path from the configuration: absolute as given, else inside folder.
std::filesystem::path in_folder(const std::filesystem::path &folder, const char *value);

// A boolean, or a number that is not 0; fallback for anything else.
bool read_flag(const cJSON *config, const char *key, bool fallback);

// A byte count of at least 1 KiB and at most 1 TiB; fallback otherwise.
size_t read_size(const cJSON *config, const char *key, size_t fallback);

// A count of at least 1 and at most 1,000,000; fallback otherwise.
size_t read_count(const cJSON *config, const char *key, size_t fallback);

// The string members of an array; nothing when the key is no array.
std::vector<std::string> read_strings(const cJSON *config, const char *key);

// The paths of an array of strings, relative ones inside folder; none when
// the key is no array.
std::optional<std::vector<std::filesystem::path>> read_folders(const cJSON *config, const char *key,
	const std::filesystem::path &folder);

} // namespace qel::services

#endif
