#include "Settings.h"

#include "Json.h"
#include "runtime_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qel::docservice {

namespace fs = std::filesystem;
using service::get_string;

namespace {

constexpr size_t max_configuration_size = 1 << 20;

std::string read_small_file(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::string text;
	if (!in)
		return text;
	text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	if (text.size() > max_configuration_size)
		text.clear();
	return text;
}

fs::path in_folder(const fs::path &folder, const char *value)
{
	const fs::path path(value);
	return path.is_absolute() ? path : folder / path;
}

bool read_flag(const cJSON *config, const char *key, bool fallback)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(config, key);
	if (cJSON_IsBool(item))
		return cJSON_IsTrue(item);
	if (cJSON_IsNumber(item))
		return item->valuedouble != 0;
	return fallback;
}

size_t read_size(const cJSON *config, const char *key, size_t fallback)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(config, key);
	if (!cJSON_IsNumber(item) || !(item->valuedouble >= 1024) || item->valuedouble > double(size_t(1) << 40))
		return fallback;
	return static_cast<size_t>(item->valuedouble);
}

// The string members of an array; nothing when the key is no array.
std::vector<const char *> read_strings(const cJSON *config, const char *key)
{
	std::vector<const char *> strings;
	const cJSON *array = cJSON_GetObjectItemCaseSensitive(config, key);
	if (!cJSON_IsArray(array))
		return strings;
	const cJSON *item = nullptr;
	cJSON_ArrayForEach(item, array)
	{
		if (cJSON_IsString(item))
			strings.push_back(item->valuestring);
	}
	return strings;
}

} // namespace

fs::path program_folder()
{
	if (const char *dir = std::getenv("QEL_DOCSERVICE_DIR"); dir && *dir)
		return fs::path(dir);
	std::error_code error;
	const fs::path program = fs::read_symlink("/proc/self/exe", error);
	return error ? fs::current_path(error) : program.parent_path();
}

DocServiceSettings load_settings(const fs::path &program_dir, bool debug)
{
	DocServiceSettings settings;
	settings.program_dir = program_dir;
	settings.debug = debug;
	settings.web_root = program_dir / "web";
	settings.login_file = program_dir / "VelinMServiceWSnt.login";
	if (auto folder = platform::private_dir(service_name))
		settings.transfer_dir = *folder;

	const service::Json config = service::parse_frame(read_small_file(settings.configuration_file()));
	if (!cJSON_IsObject(config.get()))
		return settings;
	const cJSON *root = config.get();

	settings.ssl = read_flag(root, "ssl", false);
	if (settings.ssl) {
		const char *cert = get_string(root, "cert");
		const char *key = get_string(root, "key");
		settings.certificate = in_folder(program_dir, cert ? cert : "qel.crt");
		settings.key = in_folder(program_dir, key ? key : "qel.key");
	}
	if (const char *address = get_string(root, "address"))
		settings.address = address;
	if (auto port = service::get_int(root, "port"); port && *port >= 0 && *port <= 65535)
		settings.port = static_cast<uint16_t>(*port);
	if (const char *dir = get_string(root, "webRoot"))
		settings.web_root = in_folder(program_dir, dir);
	if (const char *dir = get_string(root, "transferFolder"))
		settings.transfer_dir = in_folder(program_dir, dir);
	settings.max_transfer_file = read_size(root, "maxTransferFile", settings.max_transfer_file);
	for (const char *origin : read_strings(root, "allowedOrigins"))
		settings.allowed_origins.emplace_back(origin);
	for (const char *folder : read_strings(root, "allowedRoots"))
		settings.allowed_roots.push_back(in_folder(program_dir, folder));
	settings.require_login = read_flag(root, "requireLogin", false);
	if (const char *file = get_string(root, "loginFile"))
		settings.login_file = in_folder(program_dir, file);
	if (const char *user = get_string(root, "sessionUser"))
		settings.session_user = user;
	if (const char *display = get_string(root, "display"))
		settings.display = display;
	if (const char *dir = get_string(root, "userJobFolder"))
		settings.user_job_dir = in_folder(program_dir, dir);
	settings.max_message = read_size(root, "maxMessage", settings.max_message);
	settings.max_write_queue = read_size(root, "maxWriteQueue", settings.max_write_queue);
	return settings;
}

} // namespace qel::docservice
