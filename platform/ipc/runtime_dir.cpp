#include "runtime_dir.h"
#include "plain_name.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform {

namespace {

// Makes the folder (not its parents) when missing, then accepts it only as
// this user's own folder that nobody else can enter.
bool ensure_private_folder(const std::filesystem::path &folder)
{
	if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
		return false;
	struct stat st;
	if (lstat(folder.c_str(), &st) != 0)
		return false;
	return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A relative setting is refused: daemons change their working folder.
std::optional<std::filesystem::path> configured_runtime_dir()
{
	if (const char *setting = std::getenv("QEL_RUNTIME_DIR"); setting && *setting)
		return *setting == '/' ? setting : "";
	if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/')
		return std::filesystem::path(xdg) / "qel";
	return std::nullopt;
}

// "~/.cache/qel/run": in the user's home, where no one else can make it
// first. Missing parents are made private too.
std::optional<std::filesystem::path> home_runtime_dir()
{
	std::filesystem::path home;
	std::string buffer(16384, '\0');
	passwd entry{}, *account = nullptr;
	if (const char *value = std::getenv("HOME"); value && *value == '/')
		home = value;
	else if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &account) == 0 && account && account->pw_dir &&
		*account->pw_dir == '/')
		home = account->pw_dir;
	else
		return std::nullopt;
	std::filesystem::path folder = home;
	for (const char *part : { ".cache", "qel" })
	{
		folder /= part;
		if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
			return std::nullopt;
	}
	folder /= "run";
	if (!ensure_private_folder(folder))
		return std::nullopt;
	return folder;
}

} // namespace

bool is_plain_name(std::string_view name)
{
	return !name.empty() && name != "." && name != ".." &&
		name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<std::filesystem::path> runtime_dir()
{
	if (const auto configured = configured_runtime_dir())
	{
		if (configured->empty() || !ensure_private_folder(*configured))
			return std::nullopt;
		return configured;
	}
	// Anyone can make this name first in /tmp; then it is not this user's.
	const std::filesystem::path shared_tmp = "/tmp/qel-" + std::to_string(geteuid());
	if (ensure_private_folder(shared_tmp))
		return shared_tmp;
	return home_runtime_dir();
}

std::optional<std::filesystem::path> private_dir(std::string_view purpose)
{
	if (!is_plain_name(purpose))
		return std::nullopt;
	std::optional<std::filesystem::path> base = runtime_dir();
	if (!base)
		return std::nullopt;
	std::filesystem::path folder = *base / purpose;
	if (!ensure_private_folder(folder))
		return std::nullopt;
	return folder;
}

} // namespace qel::platform
