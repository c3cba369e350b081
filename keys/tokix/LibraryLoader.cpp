/*
 * Loads a vendor library by file name from the first place that applies. The order is the folder
 * given to SetDeviceLibraryFolder, then QEL_SKF_LIBRARY_DIR, then the running program's folder
 * when the file exists there, then the bare name through dlopen's own search. A configured folder
 * is final: if opening there fails, nothing else is tried.
 */
#include "LibraryLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace qel::tokix {

namespace {

std::mutex folderLock;
std::string folderSetting;

std::shared_ptr<void> Open(const std::string &path)
{
    // RTLD_LOCAL keeps each vendor library's identically named SKF_ symbols out of the global
    // namespace, so two loaded libraries do not resolve into each other.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    return std::shared_ptr<void>(handle, [](void *h) { dlclose(h); });
}

std::string ConfiguredFolder()
{
    std::lock_guard<std::mutex> guard(folderLock);
    if (!folderSetting.empty())
        return folderSetting;
    const char *env = std::getenv("QEL_SKF_LIBRARY_DIR");
    return env ? env : "";
}

} // namespace

void SetDeviceLibraryFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> guard(folderLock);
    folderSetting = folder;
}

std::shared_ptr<void> LoadDeviceLibrary(const std::string &fileName)
{
    std::string folder = ConfiguredFolder();
    if (!folder.empty())
        return Open((std::filesystem::path(folder) / fileName).string());

    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path beside = program.parent_path() / fileName;
        if (std::filesystem::exists(beside, ec))
            return Open(beside.string());
    }
    return Open(fileName);
}

} // namespace qel::tokix
