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

// The system account of our own that a service installed by root runs as
// (its --install creates it when it is missing): no other program runs as it,
// so clients may trust a listener it owns.
inline constexpr char service_account_name[] = "qel-service";

} // namespace qel::platform

#endif
