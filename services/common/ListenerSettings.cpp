/*
 * Fills a ListenerSettings from defaults and then from a parsed JSON configuration, and turns it
 * into a WebServer's ServerOptions. set_listener_defaults comes first, because the readers resolve
 * relative paths against program_dir and leave the defaults in place for keys that are absent.
 * read_listener_settings and read_served_user then lay the file's values over them, and
 * listener_options derives the final limits.
 */
#include "ListenerSettings.h"

#include "AllowedRoots.h"
#include "ConfigFile.h"
#include "DescriptorLimit.h"
#include "PeerPolicy.h"
#include "platform/ipc/runtime_dir.h"

#include <unistd.h>

#include <algorithm>

namespace qel::services {

namespace {

void set_tls_files(ListenerSettings &settings, const char *certificate, const char *key)
{
	// A null name falls back to the default file name; in_folder resolves either one against the
	// program folder.
	settings.certificate = in_folder(settings.program_dir, certificate ? certificate : "qel.crt");
	settings.key = in_folder(settings.program_dir, key ? key : "qel.key");
}

} // namespace

void set_listener_defaults(ListenerSettings &settings, const std::filesystem::path &program_dir, const char *name)
{
	settings.program_dir = program_dir;
	settings.web_root = program_dir / "web";
	// When private_dir gives no folder, transfer_dir keeps its previous value.
	if (auto folder = platform::private_dir(name))
		settings.transfer_dir = *folder;
	settings.open_link_dir = open_link_folder_of(name);
	// When TLS is on from the start, the default file names are set here; read_listener_settings
	// sets them again from "cert" and "key".
	if (settings.tls)
		set_tls_files(settings, nullptr, nullptr);
}

void read_listener_settings(const cJSON *config, ListenerSettings &settings, bool tls_switch)
{
	using wire::get_string;
	if (const char *address = get_string(config, "address"))
		settings.address = address;
	// A port outside 0 to 65535, such as 70000, or one of the wrong type, leaves the previous
	// port.
	if (auto port = wire::get_int(config, "port"); port && *port >= 0 && *port <= 65535)
		settings.port = static_cast<uint16_t>(*port);
	// "ssl" is read before "cert" and "key", so the file names are read only when TLS ends up on.
	if (tls_switch)
		settings.tls = read_flag(config, "ssl", settings.tls);
	if (settings.tls)
		set_tls_files(settings, get_string(config, "cert"), get_string(config, "key"));
	if (const char *dir = get_string(config, "webRoot"))
		settings.web_root = in_folder(settings.program_dir, dir);
	if (const char *dir = get_string(config, "transferFolder"))
		settings.transfer_dir = in_folder(settings.program_dir, dir);
	// The list read from the file replaces settings.allowed_origins outright rather than adding to
	// it.
	settings.allowed_origins = read_strings(config, "allowedOrigins");
	settings.max_message = read_size(config, "maxMessage", settings.max_message);
	settings.max_write_queue = read_size(config, "maxWriteQueue", settings.max_write_queue);
	settings.max_frames_in_flight = read_size(config, "maxFramesInFlight", settings.max_frames_in_flight);
	settings.max_connections = read_count(config, "maxConnections", settings.max_connections);
	settings.max_connections_per_peer = read_count(config, "maxConnectionsPerPeer", settings.max_connections_per_peer);
	settings.max_connections_per_page = read_count(config, "maxConnectionsPerPage", settings.max_connections_per_page);
	settings.idle_seconds = read_count(config, "idleSeconds", settings.idle_seconds);
}

void read_served_user(const cJSON *config, ListenerSettings &settings)
{
	if (const char *user = wire::get_string(config, "sessionUser"))
		settings.session_user = user;
	// Roots are taken for the session user's account id, or for the process's effective user when
	// account_id gives none.
	settings.allowed_roots = root_folders(read_folders(config, "allowedRoots", settings.program_dir),
		account_id(settings.session_user).value_or(geteuid()));
}

ServerOptions listener_options(const ListenerSettings &settings, const char *server_name,
	const std::filesystem::path &configuration_file, std::vector<std::filesystem::path> never_served)
{
	ServerOptions options;
	options.address = settings.address;
	options.port = settings.port;
	// never_served is a copy taken by value, so adding the configuration file and the key leaves
	// the caller's list unchanged.
	never_served.push_back(configuration_file);
	if (settings.tls) {
		options.tls = TlsFiles{settings.certificate, settings.key};
		never_served.push_back(settings.key);
	}
	options.files = std::make_shared<StaticFiles>(settings.web_root, std::move(never_served));
	options.origins = OriginPolicy(settings.allowed_origins);
	options.server_name = server_name;
	options.max_message = settings.max_message;
	options.max_write_queue = settings.max_write_queue;
	// With maxFramesInFlight at 8 MiB and maxMessage at 16 MiB the budget becomes 16 MiB, so one
	// frame of the largest size always fits.
	options.max_frames_in_flight = std::max(settings.max_frames_in_flight, settings.max_message);
	// A configured 1000 with descriptor room for only 500 gives 500.
	options.max_connections = std::min(settings.max_connections, descriptors_for_connections());
	options.max_connections_per_peer = settings.max_connections_per_peer;
	options.max_connections_per_page = settings.max_connections_per_page;
	options.idle_limit = std::chrono::seconds(settings.idle_seconds);
	return options;
}

} // namespace qel::services
