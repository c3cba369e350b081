// The document service's settings: the program folder (the setting
// QEL_DOCSERVICE_DIR, else the folder of the program file) and the
// configuration file "VelinMServiceWSnt.json" in it, read once at start.
#ifndef QEL_DOCSERVICE_SETTINGS_H
#define QEL_DOCSERVICE_SETTINGS_H

#include "services/common/ListenerSettings.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::docservice {

inline constexpr char service_name[] = "VelinMServiceWSnt";
inline constexpr char configuration_name[] = "VelinMServiceWSnt.json";
inline constexpr char client_program_name[] = "VelinMSignTool";

// The listener's settings (TLS only with "ssl"), and the document service's
// own. Running as root without "sessionUser", it serves the active user of
// seat0.
struct DocServiceSettings : services::ListenerSettings {
	DocServiceSettings()
	{
		port = 8800;
		max_message = size_t(128) << 20;
	}

	bool debug = false;
	size_t max_transfer_file = size_t(64) << 20; // "maxTransferFile": the largest transfer file
	// "maxTransferFolder": the transfer folder's files together
	size_t max_transfer_folder = size_t(512) << 20;
	std::filesystem::path seal_image_dir; // keys' seal images: a private folder of their own
	bool require_login = false;           // "requireLogin"
	std::filesystem::path login_file;     // "loginFile"; default "VelinMServiceWSnt.login"
	std::string display = ":0";           // "display"
	std::filesystem::path user_job_dir;   // "userJobFolder"; default /run/user/<uid>

	std::filesystem::path configuration_file() const { return program_dir / configuration_name; }
	std::filesystem::path client_program() const { return program_dir / client_program_name; }
};

// The program folder: QEL_DOCSERVICE_DIR, else the folder of /proc/self/exe.
std::filesystem::path program_folder();

// The defaults with what the configuration file of program_dir says over
// them. A missing or unreadable file, or one that is not a JSON object,
// leaves the defaults (TLS off); a key of the wrong type leaves its default.
DocServiceSettings load_settings(const std::filesystem::path &program_dir, bool debug);

} // namespace qel::docservice

#endif
