/*
 * Finds the running program's folder, reads a configuration file into a JSON object, and turns its
 * keys into typed values. Each reader falls back to the caller's default when its key is missing,
 * has the wrong type or is out of range. Relative paths from the configuration are resolved
 * against a folder the caller gives.
 */
#include "ConfigFile.h"

#include <fstream>
#include <iterator>

namespace qel::services {

std::filesystem::path program_file_folder()
{
	std::error_code error;
	// On Linux /proc/self/exe links to the executable. If that link cannot be read, the current
	// working directory is used instead, and that is empty if it fails too.
	const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
	return error ? std::filesystem::current_path(error) : program.parent_path();
}

wire::Json read_configuration(const std::filesystem::path &file, size_t max_bytes)
{
	std::ifstream in(file, std::ios::binary);
	if (!in)
		return nullptr;
	std::string text(std::istreambuf_iterator<char>(in), {});
	// The limit is inclusive, so a file of exactly max_bytes is still parsed.
	wire::Json config = text.size() <= max_bytes ? wire::parse_frame(text) : nullptr;
	// Text that parses to a valid array, string or number is dropped here as well, so callers only
	// ever see an object or null.
	return cJSON_IsObject(config.get()) ? std::move(config) : nullptr;
}

std::filesystem::path in_folder(const std::filesystem::path &folder, const char *value)
{
	const std::filesystem::path path(value);
	return path.is_absolute() ? path : folder / path;
}

bool read_flag(const cJSON *config, const char *key, bool fallback)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(config, key);
	if (cJSON_IsBool(item))
		return cJSON_IsTrue(item);
	// Any nonzero number counts as true, so 0.5 reads as true.
	if (cJSON_IsNumber(item))
		return item->valuedouble != 0;
	return fallback;
}

size_t read_size(const cJSON *config, const char *key, size_t fallback)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(config, key);
	// Both bounds are inclusive, from 1024 up to 2^40. For example, 512 gives the fallback, and
	// 4096.7 gives 4096 because the cast truncates.
	if (!cJSON_IsNumber(item) || !(item->valuedouble >= 1024) || item->valuedouble > double(size_t(1) << 40))
		return fallback;
	return static_cast<size_t>(item->valuedouble);
}

size_t read_count(const cJSON *config, const char *key, size_t fallback)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(config, key);
	// Both bounds are inclusive. A fraction is truncated, so 2.9 reads as 2.
	if (!cJSON_IsNumber(item) || !(item->valuedouble >= 1) || item->valuedouble > 1e6)
		return fallback;
	return static_cast<size_t>(item->valuedouble);
}

std::vector<std::string> read_strings(const cJSON *config, const char *key)
{
	std::vector<std::string> strings;
	const cJSON *array = cJSON_GetObjectItemCaseSensitive(config, key);
	if (!cJSON_IsArray(array))
		return strings;
	const cJSON *item = nullptr;
	cJSON_ArrayForEach(item, array) {
		// Members that are not strings are skipped, so ["a", 3, "b"] gives a and b.
		if (cJSON_IsString(item))
			strings.emplace_back(item->valuestring);
	}
	return strings;
}

std::optional<std::vector<std::filesystem::path>> read_folders(const cJSON *config, const char *key,
	const std::filesystem::path &folder)
{
	// A missing key gives nullopt, so the caller keeps its default. An empty array gives an empty
	// list.
	if (!cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(config, key)))
		return std::nullopt;
	std::vector<std::filesystem::path> folders;
	for (const std::string &path : read_strings(config, key))
		folders.push_back(in_folder(folder, path.c_str()));
	return folders;
}

} // namespace qel::services
