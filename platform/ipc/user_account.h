// Accounts of this host by name, for settings that name the user a service
// serves or runs as.
#ifndef QEL_PLATFORM_USER_ACCOUNT_H
#define QEL_PLATFORM_USER_ACCOUNT_H

#include <sys/types.h>

#include <optional>
#include <string>

namespace qel::platform {

// The id of the account of that name; none when there is none.
std::optional<uid_t> account_id(const std::string &name);

} // namespace qel::platform

#endif
