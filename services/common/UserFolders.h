// A user's documents, desktop and download folders, as the XDG user
// directories name them ("user-dirs.dirs" in the user's configuration
// folder), else "Documents", "Desktop" and "Downloads" in the home folder.
// An entry that names the home folder itself is switched off, as the XDG
// tools have it.
#ifndef QEL_SERVICES_USER_FOLDERS_H
#define QEL_SERVICES_USER_FOLDERS_H

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace qel::services {

// home, config_home: the user's home and configuration folders.
std::vector<std::filesystem::path> user_document_folders(const std::filesystem::path &home,
	const std::filesystem::path &config_home);

// The same for a user by id: this process's user from $HOME and
// $XDG_CONFIG_HOME (else its account), another user from its account.
std::vector<std::filesystem::path> user_document_folders(uid_t user);

} // namespace qel::services

#endif
