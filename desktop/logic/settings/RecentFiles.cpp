/*
 * Mirrors the recent-file list between memory and the settings values File1 to File4. The
 * constructor reads them, and Add and Remove edit the list. Keep then rewrites all four values,
 * removing those beyond the list's length.
 */
#include "RecentFiles.h"

#include <algorithm>

namespace qel::desktop {

namespace {
constexpr size_t kPathCapacity = 4096;

std::string ValueName(size_t index)
{
    // Index 0 names File1, so stored names are 1-based.
    return "File" + std::to_string(index + 1);
}
} // namespace

RecentFiles::RecentFiles(const SettingsKey &framework_key) : key_(framework_key.Subkey("Recent File List"))
{
    for (size_t k = 0; k < kEntries; ++k) {
        const auto path = key_.ReadLong(ValueName(k).c_str(), kPathCapacity);
        // Empty, unreadable and repeated values are skipped, so gaps close up: an empty File1 and
        // a File2 of "a" load as ["a"].
        if (path && !path->empty() && std::find(paths_.begin(), paths_.end(), *path) == paths_.end())
            paths_.push_back(*path);
    }
}

void RecentFiles::Add(const std::string &path)
{
    // Erasing first moves an existing path to the front instead of listing it twice.
    std::erase(paths_, path);
    paths_.insert(paths_.begin(), path);
    if (paths_.size() > kEntries)
        paths_.resize(kEntries);
    Keep();
}

void RecentFiles::Remove(const std::string &path)
{
    if (std::erase(paths_, path) > 0)
        Keep();
}

void RecentFiles::Keep() const
{
    for (size_t k = 0; k < kEntries; ++k) {
        if (k < paths_.size())
            key_.Write(ValueName(k).c_str(), paths_[k]);
        else
            key_.Remove(ValueName(k).c_str());
    }
}

} // namespace qel::desktop
