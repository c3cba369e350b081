// File names made from key serials, for what a service keeps per key.
#ifndef QEL_SERVICES_KEY_FILE_NAME_H
#define QEL_SERVICES_KEY_FILE_NAME_H

#include <string>
#include <string_view>

namespace qel::services {

// The serial with every byte other than a letter, digit or "-" written as
// "_" and two hexadecimal digits: no two serials share a name and none
// names a path.
std::string key_file_name(std::string_view serial);

} // namespace qel::services

#endif
