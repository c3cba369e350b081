// The "allowedRoots" setting: the folders whose files a peer may name for
// the service to open, save or sign by path. No folder: any path.
#ifndef QEL_DOCSERVICE_ALLOWED_ROOTS_H
#define QEL_DOCSERVICE_ALLOWED_ROOTS_H

#include <filesystem>
#include <vector>

namespace qel::docservice {

// True when roots is empty, or when the path, with every symbolic link and
// ".." of its existing part resolved, lies inside one of them. A relative
// path is taken from the service's working folder.
bool path_allowed(const std::vector<std::filesystem::path> &roots, const std::filesystem::path &path);

} // namespace qel::docservice

#endif
