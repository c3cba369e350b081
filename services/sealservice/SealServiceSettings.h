// The PDF seal service's settings: the program folder (the folder of the
// program file) and the configuration file "qelServiceWS.json" in it, read
// once at start. TLS is always on, with "qel.crt" and "qel.key".
#ifndef QEL_SEALSERVICE_SETTINGS_H
#define QEL_SEALSERVICE_SETTINGS_H

#include "services/common/ListenerSettings.h"

#include <filesystem>
#include <string>

namespace qel::sealservice {

inline constexpr char service_name[] = "qelServiceWS";
inline constexpr char configuration_name[] = "qelServiceWS.json";

// The listener's settings, TLS always on.
struct SealServiceSettings : services::ListenerSettings {
	SealServiceSettings()
	{
		port = 8620;
		tls = true;
		max_frames_in_flight = size_t(64) << 20;
	}

	std::filesystem::path seal_image_dir; // the service's private folder of seal images

	std::filesystem::path configuration_file() const { return program_dir / configuration_name; }
};

// The defaults with what the configuration file of program_dir says over
// them; a missing file, or one that is not a JSON object, leaves the
// defaults, and a key of the wrong type its default.
SealServiceSettings load_seal_service_settings(const std::filesystem::path &program_dir);

// Empty when the TLS key file is a regular file that only its owner may
// read or write; else why the service must not use it.
std::string key_file_problem(const std::filesystem::path &key);

} // namespace qel::sealservice

#endif
