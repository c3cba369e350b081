// The shell registration of a program's document type, made at every start
// as the Windows framework does: in the user's data folder ($XDG_DATA_HOME,
// else ~/.local/share), a desktop entry named after the document type that
// opens PDF and OFD documents with the program, and the OFD type known by
// its extension. The desktop picks them up at its next database update.
#ifndef QEL_DESKTOP_SHELL_REGISTRATION_H
#define QEL_DESKTOP_SHELL_REGISTRATION_H

#include "AppIdentity.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qel::desktop {

// The desktop entry's Exec value: the program quoted and escaped as the
// desktop entry specification asks, then "%f"; nothing for a path that
// holds a control character.
std::optional<std::string> DesktopExec(const std::filesystem::path &program);

// Writes what differs from the registration the program needs; false when
// a file could not be written or there is no data folder.
bool RegisterDocumentType(const AppIdentity &identity, const std::filesystem::path &program);

} // namespace qel::desktop

#endif
