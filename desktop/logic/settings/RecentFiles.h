// The recent-file list of a program: at most four documents, the latest
// first, kept as "File1" to "File4" under "Recent File List" of the
// program's framework key.
#ifndef QEL_DESKTOP_RECENT_FILES_H
#define QEL_DESKTOP_RECENT_FILES_H

#include "SettingsKey.h"

#include <string>
#include <vector>

namespace qel::desktop {

class RecentFiles {
public:
    static constexpr size_t kEntries = 4;

    // Reads the list kept under the framework key.
    explicit RecentFiles(const SettingsKey &framework_key);

    const std::vector<std::string> &Paths() const { return paths_; }
    // The path goes to the front, once; the list is kept at once.
    void Add(const std::string &path);
    // Takes the path off the list (a document that no longer opens).
    void Remove(const std::string &path);

private:
    void Keep() const;

    SettingsKey key_;
    std::vector<std::string> paths_;
};

} // namespace qel::desktop

#endif
