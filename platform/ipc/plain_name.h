// The names of named objects (internal to qel_ipc).
#ifndef QEL_PLATFORM_PLAIN_NAME_H
#define QEL_PLATFORM_PLAIN_NAME_H

#include <string_view>

namespace qel::platform {

// True for a plain file name: not empty, no '/', no NUL, not "." or "..".
bool is_plain_name(std::string_view name);

} // namespace qel::platform

#endif
