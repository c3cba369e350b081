/*
 * Checks whether a path can be written without creating it, and sets a file's access and
 * modification times to now.
 */
#include "DocumentFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qel::desktop {

bool CanWriteFile(const std::string &path)
{
    if (path.empty())
        return true;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // Only a missing file falls back to its folder, which must allow adding entries (write and
    // search).
    if (errno != ENOENT)
        return false;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

bool TouchFile(const std::string &path)
{
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    return utimensat(AT_FDCWD, path.c_str(), now, 0) == 0;
}

} // namespace qel::desktop
