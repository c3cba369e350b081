/*
 * Looks up an account's uid by name with getpwnam_r; an empty name, a lookup error or no entry
 * give none.
 */
#include "user_account.h"

#include <pwd.h>

namespace qel::platform {

std::optional<uid_t> account_id(const std::string &name)
{
	std::string buffer(16384, '\0');
	passwd entry{}, *found = nullptr;
	if (name.empty() || getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
		return std::nullopt;
	return found->pw_uid;
}

} // namespace qel::platform
