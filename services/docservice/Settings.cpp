/*
 * Builds the document service's settings: defaults first, then the configuration file's keys over
 * them. program_folder prefers a non-empty QEL_DOCSERVICE_DIR. load_settings sets the listener
 * defaults, login file and seal image folder before reading the file, so a missing file still
 * yields usable settings. read_served_user runs even when there is no configuration, and the other
 * keys are read only when the file parsed.
 */
#include "Settings.h"

#include "services/common/AllowedRoots.h"
#include "services/common/ConfigFile.h"
#include "services/common/PeerPolicy.h"
#include "services/keys/SealImages.h"

#include <unistd.h>

#include <cstdlib>

namespace qel::docservice {

namespace fs = std::filesystem;
using wire::get_string;
using services::in_folder;
using services::read_size;

fs::path program_folder()
{
	if (const char *dir = std::getenv("QEL_DOCSERVICE_DIR"); dir && *dir)
		return fs::path(dir);
	return services::program_file_folder();
}

DocServiceSettings load_settings(const fs::path &program_dir, bool debug)
{
	DocServiceSettings settings;
	services::set_listener_defaults(settings, program_dir, service_name);
	settings.debug = debug;
	settings.login_file = program_dir / "VelinMServiceWSnt.login";
	settings.seal_image_dir = services::seal_image_folder_of(service_name);

	const wire::Json config = services::read_configuration(settings.configuration_file());
	services::read_served_user(config.get(), settings);
	if (!config)
		return settings;
	const cJSON *root = config.get();
	services::read_listener_settings(root, settings, true);
	settings.max_transfer_file = read_size(root, "maxTransferFile", settings.max_transfer_file);
	settings.max_transfer_folder = read_size(root, "maxTransferFolder", settings.max_transfer_folder);
	settings.require_login = services::read_flag(root, "requireLogin", false);
	// A configured loginFile or userJobFolder is resolved through in_folder against the program
	// folder; otherwise the login file stays beside the program.
	if (const char *file = get_string(root, "loginFile"))
		settings.login_file = in_folder(program_dir, file);
	if (const char *display = get_string(root, "display"))
		settings.display = display;
	if (const char *dir = get_string(root, "userJobFolder"))
		settings.user_job_dir = in_folder(program_dir, dir);
	return settings;
}

} // namespace qel::docservice
