#include "SealServiceSettings.h"

#include "AllowedRoots.h"
#include "ConfigFile.h"
#include "PeerPolicy.h"
#include "SealImages.h"
#include "runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qel::sealservice {

namespace fs = std::filesystem;
using wire::get_string;

SealServiceSettings load_seal_service_settings(const fs::path &program_dir)
{
	SealServiceSettings settings;
	settings.program_dir = program_dir;
	settings.certificate = program_dir / "qel.crt";
	settings.key = program_dir / "qel.key";
	settings.web_root = program_dir / "web";
	if (auto folder = platform::private_dir(service_name))
		settings.transfer_dir = *folder;
	settings.seal_image_dir = service::seal_image_folder_of(service_name);
	settings.open_link_dir = service::open_link_folder_of(service_name);

	const wire::Json config = service::read_configuration(settings.configuration_file());
	const cJSON *root = config.get();
	if (const char *user = get_string(root, "sessionUser"))
		settings.session_user = user;
	settings.allowed_roots = service::root_folders(service::read_folders(root, "allowedRoots", program_dir),
		service::account_id(settings.session_user).value_or(geteuid()));
	if (!config)
		return settings;
	if (const char *address = get_string(root, "address"))
		settings.address = address;
	if (auto port = wire::get_int(root, "port"); port && *port >= 0 && *port <= 65535)
		settings.port = static_cast<uint16_t>(*port);
	if (const char *cert = get_string(root, "cert"))
		settings.certificate = service::in_folder(program_dir, cert);
	if (const char *key = get_string(root, "key"))
		settings.key = service::in_folder(program_dir, key);
	if (const char *dir = get_string(root, "webRoot"))
		settings.web_root = service::in_folder(program_dir, dir);
	if (const char *dir = get_string(root, "transferFolder"))
		settings.transfer_dir = service::in_folder(program_dir, dir);
	settings.allowed_origins = service::read_strings(root, "allowedOrigins");
	settings.max_message = service::read_size(root, "maxMessage", settings.max_message);
	settings.max_write_queue = service::read_size(root, "maxWriteQueue", settings.max_write_queue);
	return settings;
}

std::string key_file_problem(const fs::path &key)
{
	struct stat st{};
	if (stat(key.c_str(), &st) != 0)
		return key.string() + " cannot be read";
	if (!S_ISREG(st.st_mode))
		return key.string() + " is not a file";
	if (st.st_mode & (S_IRWXG | S_IRWXO))
		return key.string() + " can be read by others than its owner";
	return {};
}

} // namespace qel::sealservice
