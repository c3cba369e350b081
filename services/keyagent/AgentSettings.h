// The key agent's configuration "qelUKeyService.cfg" in its program folder:
// the hub's URL, the heartbeat interval, the authorities the hub's
// certificate may come from and the account a hub on this host may run as.
// Read again before every connection attempt.
#ifndef QEL_KEYAGENT_AGENT_SETTINGS_H
#define QEL_KEYAGENT_AGENT_SETTINGS_H

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::keyagent {

inline constexpr char agent_name[] = "qelUKeyService";
inline constexpr char configuration_name[] = "qelUKeyService.cfg";
inline constexpr size_t max_configuration_bytes = 1000;
inline constexpr char default_hub_url[] = "wss://127.0.0.1:8630/ws";

struct AgentSettings {
	std::string url = default_hub_url; // "url"
	int heartbeat = 30;                // "heartbeat", seconds
	std::filesystem::path ca_file;     // "ca": PEM authorities besides the system's
	// "hubUser": the account a hub on this host may run as besides this
	// user and root; a listener of anyone else hears nothing.
	std::string hub_user;
	// "allowedRoots": the folders whose files the hub may name; none read:
	// this user's documents, desktop and download folders.
	std::optional<std::vector<std::filesystem::path>> allowed_roots;
};

// Reads file over settings: "url", "ca" and "hubUser" start from their defaults, a
// "heartbeat" read once stays until another is read. A missing or non-JSON
// file leaves the defaults. A file longer than max_configuration_bytes is not
// read at all; the text returned then says so for the log (empty otherwise).
// Relative "ca" and "allowedRoots" paths are taken from the file's folder.
std::string read_agent_settings(const std::filesystem::path &file, AgentSettings &settings);

} // namespace qel::keyagent

#endif
