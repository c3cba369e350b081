/*
 * Gives the folder of the trust-root files: the folder set by SetTrustFolder, or else "ca/" under
 * the running executable's folder. Either ends with '/', so a file name is appended directly.
 */
#include "TrustFolder.h"

#include <climits>
#include <mutex>
#include <unistd.h>

namespace qel::seal {

namespace {

std::mutex folderLock;
std::string folderSetting;

std::string ExecutableFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminator; the length it returns bounds the text.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

} // namespace

std::string TrustFolder()
{
    {
        std::lock_guard<std::mutex> lock(folderLock);
        if (!folderSetting.empty())
            return folderSetting;
    }
    const std::string exe = ExecutableFolder();
    return exe.empty() ? exe : exe + "ca/";
}

void SetTrustFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(folderLock);
    folderSetting = folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

} // namespace qel::seal
