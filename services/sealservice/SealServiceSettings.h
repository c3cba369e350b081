// The PDF seal service's settings: the program folder (the folder of the
// program file) and the configuration file "qelServiceWS.json" in it, read
// once at start. TLS is always on, with "qel.crt" and "qel.key".
#ifndef QEL_SEALSERVICE_SETTINGS_H
#define QEL_SEALSERVICE_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::sealservice {

inline constexpr char service_name[] = "qelServiceWS";
inline constexpr char configuration_name[] = "qelServiceWS.json";

struct SealServiceSettings {
	std::filesystem::path program_dir;

	std::string address = "127.0.0.1"; // "address"
	uint16_t port = 8620;               // "port"; 0: any free port
	std::filesystem::path certificate;  // "cert", default "qel.crt"
	std::filesystem::path key;          // "key", default "qel.key"
	std::filesystem::path web_root;     // "webRoot", default the "web" folder
	std::vector<std::string> allowed_origins; // "allowedOrigins"
	std::filesystem::path transfer_dir; // "transferFolder", default the service's private folder
	// "allowedRoots": besides the transfer folder, the only folders whose
	// files a peer may name; default the documents, desktop and download
	// folders of the user it serves.
	std::vector<std::filesystem::path> allowed_roots;
	std::filesystem::path open_link_dir; // the service's private folder of opened files' links
	std::string session_user;           // "sessionUser": the user it serves besides its own
	std::filesystem::path seal_image_dir; // the service's private folder of seal images
	size_t max_message = size_t(16) << 20;     // "maxMessage"
	size_t max_write_queue = size_t(64) << 20; // "maxWriteQueue"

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
