#include "Settings.h"

#include "AllowedRoots.h"
#include "ConfigFile.h"
#include "PeerPolicy.h"
#include "SealImages.h"
#include "runtime_dir.h"

#include <unistd.h>

#include <cstdlib>

namespace qel::docservice {

namespace fs = std::filesystem;
using wire::get_string;
using service::in_folder;
using service::read_size;

namespace {

bool read_flag(const cJSON *config, const char *key, bool fallback)
{
	const cJSON *item = cJSON_GetObjectItemCaseSensitive(config, key);
	if (cJSON_IsBool(item))
		return cJSON_IsTrue(item);
	if (cJSON_IsNumber(item))
		return item->valuedouble != 0;
	return fallback;
}

} // namespace

fs::path program_folder()
{
	if (const char *dir = std::getenv("QEL_DOCSERVICE_DIR"); dir && *dir)
		return fs::path(dir);
	return service::program_file_folder();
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

	settings.ssl = read_flag(root, "ssl", false);
	if (settings.ssl) {
		const char *cert = get_string(root, "cert");
		const char *key = get_string(root, "key");
		settings.certificate = in_folder(program_dir, cert ? cert : "qel.crt");
		settings.key = in_folder(program_dir, key ? key : "qel.key");
	}
	if (const char *address = get_string(root, "address"))
		settings.address = address;
	if (auto port = wire::get_int(root, "port"); port && *port >= 0 && *port <= 65535)
		settings.port = static_cast<uint16_t>(*port);
	if (const char *dir = get_string(root, "webRoot"))
		settings.web_root = in_folder(program_dir, dir);
	if (const char *dir = get_string(root, "transferFolder"))
		settings.transfer_dir = in_folder(program_dir, dir);
	settings.max_transfer_file = read_size(root, "maxTransferFile", settings.max_transfer_file);
	settings.allowed_origins = service::read_strings(root, "allowedOrigins");
	settings.require_login = read_flag(root, "requireLogin", false);
	if (const char *file = get_string(root, "loginFile"))
		settings.login_file = in_folder(program_dir, file);
	if (const char *display = get_string(root, "display"))
		settings.display = display;
	if (const char *dir = get_string(root, "userJobFolder"))
		settings.user_job_dir = in_folder(program_dir, dir);
	settings.max_message = read_size(root, "maxMessage", settings.max_message);
	settings.max_write_queue = read_size(root, "maxWriteQueue", settings.max_write_queue);
	return settings;
}

} // namespace qel::docservice
