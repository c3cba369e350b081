// Which addresses the desktop programs hand to the user's browser.
#ifndef QEL_DESKTOP_WEB_ADDRESS_H
#define QEL_DESKTOP_WEB_ADDRESS_H

#include <string_view>

namespace qel::desktop {

// True only for "http://host..." and "https://host..." (scheme in any case,
// a host present): nothing else is opened, so a configured or received text
// never starts a program or opens a local file.
bool IsWebAddress(std::string_view address);

} // namespace qel::desktop

#endif
