// The document service's settings: the program folder (the setting
// QEL_DOCSERVICE_DIR, else the folder of the program file) and the
// configuration file "VelinMServiceWSnt.json" in it, read once at start.
#ifndef QEL_DOCSERVICE_SETTINGS_H
#define QEL_DOCSERVICE_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::docservice {

inline constexpr char service_name[] = "VelinMServiceWSnt";
inline constexpr char configuration_name[] = "VelinMServiceWSnt.json";
inline constexpr char client_program_name[] = "VelinMSignTool";

struct DocServiceSettings {
	std::filesystem::path program_dir;
	bool debug = false;

	std::string address = "127.0.0.1"; // "address"
	uint16_t port = 8800;               // "port"; 0: any free port
	bool ssl = false;                   // "ssl"
	std::filesystem::path certificate;  // "cert" (default "qel.crt"), with "ssl"
	std::filesystem::path key;          // "key" (default "qel.key"), with "ssl"
	std::filesystem::path web_root;     // "webRoot"; default the "web" folder
	std::filesystem::path transfer_dir; // "transferFolder"; default the service's private folder
	size_t max_transfer_file = size_t(64) << 20; // "maxTransferFile": the largest transfer file
	// "allowedRoots": besides the transfer folder, the only folders whose
	// files a peer may open, save or sign by path; default the documents,
	// desktop and download folders of the user it serves.
	std::vector<std::filesystem::path> allowed_roots;
	std::filesystem::path open_link_dir; // the service's private folder of opened files' links
	std::filesystem::path seal_image_dir; // keys' seal images: a private folder of their own
	std::vector<std::string> allowed_origins; // "allowedOrigins"
	bool require_login = false;         // "requireLogin"
	std::filesystem::path login_file;   // "loginFile"; default "VelinMServiceWSnt.login"
	// "sessionUser": the user it serves besides its own (its connections,
	// its folders, its signing jobs); default for a service running as root
	// the active user of seat0
	std::string session_user;
	std::string display = ":0";         // "display"
	std::filesystem::path user_job_dir; // "userJobFolder"; default /run/user/<uid>
	size_t max_message = size_t(128) << 20;    // "maxMessage"
	size_t max_write_queue = size_t(64) << 20; // "maxWriteQueue"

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
