// What every command service reads about its listener from its JSON
// configuration file: "address", "port", "ssl" (where TLS may be off),
// "cert", "key", "webRoot", "allowedOrigins", "transferFolder", "maxMessage",
// "maxWriteQueue", "maxFramesInFlight", "maxConnections",
// "maxConnectionsPerPeer", "maxConnectionsPerPage" and "idleSeconds", and
// whom it serves: "sessionUser" and "allowedRoots"; relative paths are taken
// from the program folder.
#ifndef QEL_SERVICES_LISTENER_SETTINGS_H
#define QEL_SERVICES_LISTENER_SETTINGS_H

#include "WebServer.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::services {

struct ListenerSettings {
	std::filesystem::path program_dir;

	std::string address = "127.0.0.1";         // "address"
	uint16_t port = 0;                         // "port"; 0: any free port
	bool tls = false;                          // "ssl" where TLS may be switched off
	std::filesystem::path certificate;         // "cert", default "qel.crt", with TLS
	std::filesystem::path key;                 // "key", default "qel.key", with TLS
	std::filesystem::path web_root;            // "webRoot", default the "web" folder
	std::vector<std::string> allowed_origins;  // "allowedOrigins"
	std::filesystem::path transfer_dir;        // "transferFolder", default the service's private folder
	size_t max_message = size_t(16) << 20;     // "maxMessage"
	size_t max_write_queue = size_t(64) << 20; // "maxWriteQueue"
	// "sessionUser": the user it serves besides its own (its connections,
	// its folders, its signing jobs)
	std::string session_user;
	// "allowedRoots": besides the transfer folder, the only folders whose
	// files a peer may name; default the documents, desktop and download
	// folders of the user it serves.
	std::vector<std::filesystem::path> allowed_roots;
	std::filesystem::path open_link_dir; // the service's private folder of opened files' links
	// "maxFramesInFlight": the bytes of frames being read, all peers
	// together; at least one frame of maxMessage.
	size_t max_frames_in_flight = size_t(256) << 20;
	size_t max_connections = 1000;         // "maxConnections", in total
	size_t max_connections_per_peer = 200; // "maxConnectionsPerPeer", from one address
	size_t max_connections_per_page = 64;  // "maxConnectionsPerPage", of one page or native client user
	size_t idle_seconds = 60;              // "idleSeconds": sent nothing this long, may make room
};

// The defaults of the service named name in program_dir: its web folder, its
// private transfer and link folders in the runtime folder, and with TLS the
// certificate and key files beside the program.
void set_listener_defaults(ListenerSettings &settings, const std::filesystem::path &program_dir, const char *name);

// The listener's keys of config over settings; a key of the wrong type
// leaves its default. tls_switch: "ssl" turns TLS on or off (and "cert" and
// "key" are read only with it on); otherwise TLS stays as it is.
void read_listener_settings(const cJSON *config, ListenerSettings &settings, bool tls_switch);

// "sessionUser" and "allowedRoots" of config, which may be null: without a
// file the roots are the folders of the user it serves.
void read_served_user(const cJSON *config, ListenerSettings &settings);

// The listener's options. The configuration file, the TLS key and the files
// of never_served are never served as static files. Connections stay within
// what the descriptor limit leaves room for.
ServerOptions listener_options(const ListenerSettings &settings, const char *server_name,
	const std::filesystem::path &configuration_file, std::vector<std::filesystem::path> never_served = {});

} // namespace qel::services

#endif
