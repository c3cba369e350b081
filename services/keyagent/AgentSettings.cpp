/*
 * Reads the agent's JSON configuration over an AgentSettings. url, ca_file, hub_user and
 * allowed_roots are reset first, so a key dropped from the file falls back to its default, while
 * heartbeat keeps its last valid value.
 */
#include "AgentSettings.h"

#include "services/common/ConfigFile.h"
#include "wire/Json.h"

#include <algorithm>
#include <fstream>

namespace qel::keyagent {

std::string read_agent_settings(const std::filesystem::path &file, AgentSettings &settings)
{
	settings.url = default_hub_url;
	settings.ca_file.clear();
	settings.hub_user.clear();
	settings.allowed_roots.reset();
	std::ifstream in(file, std::ios::binary);
	if (!in)
		return {};
	// One byte more than the limit is requested: a 1000-byte file gives gcount 1000 and is parsed,
	// a 1001-byte or longer one gives 1001 and is refused.
	std::string text(max_configuration_bytes + 1, '\0');
	in.read(text.data(), static_cast<std::streamsize>(text.size()));
	text.resize(static_cast<size_t>(in.gcount()));
	if (text.size() > max_configuration_bytes)
		return file.string() + " is longer than " + std::to_string(max_configuration_bytes) +
			" bytes and was not read: the defaults stay";
	std::replace(text.begin(), text.end(), '\r', ' ');
	const wire::Json config = wire::parse_frame(text);
	if (!cJSON_IsObject(config.get()))
		return {};
	if (const char *url = wire::get_string(config.get(), "url"))
		settings.url = url;
	if (const auto heartbeat = wire::get_int(config.get(), "heartbeat"); heartbeat && *heartbeat > 0)
		settings.heartbeat = *heartbeat;
	// An empty "ca" is ignored; path's / keeps an absolute "ca" as it is and joins a relative one
	// to the file's folder.
	if (const char *ca = wire::get_string(config.get(), "ca"); ca && *ca)
		settings.ca_file = file.parent_path() / ca;
	if (const char *user = wire::get_string(config.get(), "hubUser"))
		settings.hub_user = user;
	settings.allowed_roots = services::read_folders(config.get(), "allowedRoots", file.parent_path());
	return {};
}

} // namespace qel::keyagent
