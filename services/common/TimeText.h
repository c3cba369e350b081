// Time texts of the services' messages.
#ifndef QEL_SERVICES_TIME_TEXT_H
#define QEL_SERVICES_TIME_TEXT_H

#include <ctime>
#include <string>

namespace qel::service {

// UTC as "D:20240615040000z".
std::string utc_text(std::time_t when);

} // namespace qel::service

#endif
