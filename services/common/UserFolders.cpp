/*
 * Finds a user's documents, desktop and download folders. It reads user-dirs.dirs from the
 * configuration folder and keeps the three known keys. Each quoted value becomes either a path
 * under the home folder or an absolute path. A key that is missing or unreadable falls back to a
 * fixed name under home, and a folder equal to home is left out. The uid overload takes home and
 * configuration from the environment only for the effective user, otherwise from the password
 * database, with home/.config as the default configuration folder.
 */
#include "UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace qel::services {

namespace fs = std::filesystem;

namespace {

struct Entry {
	const char *key;
	const char *fallback;
};
// The order here fixes the order of the result, and named[i] in user_document_folders follows the
// same indices.
constexpr std::array<Entry, 3> entries = {{
	{"XDG_DOCUMENTS_DIR", "Documents"},
	{"XDG_DESKTOP_DIR", "Desktop"},
	{"XDG_DOWNLOAD_DIR", "Downloads"},
}};

// A value of user-dirs.dirs: "$HOME/..." or an absolute path, in quotes.
std::optional<fs::path> folder_of(const std::string &value, const fs::path &home)
{
	if (value.size() < 2 || value.front() != '"' || value.back() != '"')
		return std::nullopt;
	const std::string inner = value.substr(1, value.size() - 2);
	// "$HOME" must stand alone or be followed by '/', so "$HOMEX" is rejected. Example:
	// "$HOME/Work" gives home/Work. A bare "$HOME" gives home / "", which ends in a separator that
	// without_trailing_separator later strips.
	if (inner.rfind("$HOME", 0) == 0 && (inner.size() == 5 || inner[5] == '/'))
		return (home / inner.substr(std::min<size_t>(inner.size(), 6))).lexically_normal();
	if (!inner.empty() && inner.front() == '/')
		return fs::path(inner).lexically_normal();
	return std::nullopt;
}

fs::path without_trailing_separator(const fs::path &path)
{
	const fs::path normal = path.lexically_normal();
	// For example, "/home/u/" has an empty filename and becomes "/home/u", while a root path is
	// kept as it is.
	return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

std::optional<fs::path> account_home(uid_t user)
{
	std::string buffer(16384, '\0');
	passwd entry{}, *found = nullptr;
	if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
		!*found->pw_dir)
		return std::nullopt;
	return fs::path(found->pw_dir);
}

} // namespace

std::vector<fs::path> user_document_folders(const fs::path &home, const fs::path &config_home)
{
	std::array<std::optional<fs::path>, entries.size()> named;
	std::ifstream file(config_home / "user-dirs.dirs");
	std::string line;
	// With no file, getline fails at once and every entry falls back. When a key repeats, its last
	// line wins.
	while (std::getline(file, line)) {
		const size_t equals = line.find('=');
		if (line.empty() || line.front() == '#' || equals == std::string::npos)
			continue;
		for (size_t i = 0; i < entries.size(); i++)
			if (line.compare(0, equals, entries[i].key) == 0)
				named[i] = folder_of(line.substr(equals + 1), home);
	}
	std::vector<fs::path> folders;
	const fs::path own_home = without_trailing_separator(home);
	for (size_t i = 0; i < entries.size(); i++) {
		const fs::path folder = without_trailing_separator(named[i] ? *named[i] : home / entries[i].fallback);
		// Both sides are normalized without a trailing separator, so "$HOME" and "$HOME/" both
		// count as home and switch the entry off.
		if (folder != own_home)
			folders.push_back(folder);
	}
	return folders;
}

std::vector<fs::path> user_document_folders(uid_t user)
{
	std::optional<fs::path> home;
	fs::path config_home;
	// Environment values are used only for the process's own user, and relative values are
	// ignored.
	if (user == geteuid()) {
		if (const char *value = std::getenv("HOME"); value && *value == '/')
			home = value;
		if (const char *value = std::getenv("XDG_CONFIG_HOME"); value && *value == '/')
			config_home = value;
	}
	if (!home)
		home = account_home(user);
	if (!home)
		return {};
	return user_document_folders(*home, config_home.empty() ? *home / ".config" : config_home);
}

} // namespace qel::services
