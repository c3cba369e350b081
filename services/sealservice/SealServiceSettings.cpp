/*
 * Builds the seal service's settings in layers: listener defaults for the service name and program
 * folder, then the service's seal image folder, then the configuration file read over them. The
 * key file check stands apart and gives an empty text when the key passes.
 */
#include "SealServiceSettings.h"

#include "services/common/AllowedRoots.h"
#include "services/common/ConfigFile.h"
#include "services/common/PeerPolicy.h"
#include "services/keys/SealImages.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qel::sealservice {

namespace fs = std::filesystem;

SealServiceSettings load_seal_service_settings(const fs::path &program_dir)
{
	SealServiceSettings settings;
	services::set_listener_defaults(settings, program_dir, service_name);
	settings.seal_image_dir = services::seal_image_folder_of(service_name);

	const wire::Json config = services::read_configuration(settings.configuration_file());
	services::read_served_user(config.get(), settings);
	if (config)
		services::read_listener_settings(config.get(), settings, false);
	return settings;
}

std::string key_file_problem(const fs::path &key)
{
	struct stat st {};
	if (stat(key.c_str(), &st) != 0)
		return key.string() + " cannot be read";
	if (!S_ISREG(st.st_mode))
		return key.string() + " is not a file";
	// Any group or other permission bit refuses the key, including write or execute: a mode of
	// 0600 passes and 0640 fails.
	if (st.st_mode & (S_IRWXG | S_IRWXO))
		return key.string() + " can be read by others than its owner";
	return {};
}

} // namespace qel::sealservice
