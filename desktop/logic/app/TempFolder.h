// The program's private temporary folder (inside this user's runtime folder,
// mode 0700): seal pictures, downloaded and normalised documents and job
// files live here, never in a folder other users share.
#ifndef QEL_DESKTOP_TEMP_FOLDER_H
#define QEL_DESKTOP_TEMP_FOLDER_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel::desktop {

// Milliseconds of a monotonic clock, cut to 32 bits: the "tick" that names
// temporary files.
uint32_t TickCount();

// A file just created, open for writing; the caller closes fd.
struct NewFile {
    std::filesystem::path path;
    int fd = -1;
};

// Creates "<folder>/<name_for(tick)>" exclusively (mode 0600, no link
// followed), moving the tick on while a name is taken.
std::optional<NewFile> CreateTickNamedFile(const std::filesystem::path &folder,
                                           const std::function<std::string(uint32_t tick)> &name_for);

// Writes every byte; false on a write error.
bool WriteAll(int fd, const void *bytes, size_t length);

class TempFolder {
public:
    // The private folder of the program; nothing when it cannot be made safe.
    static std::optional<TempFolder> ForProgram(std::string_view program);

    explicit TempFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path &Path() const { return folder_; }

    // "<folder>/seals/<serial>.png". A serial that is not a plain name of
    // letters, digits, '.', '_' and '-' is written in hexadecimal instead, so
    // no serial a peer sends can lead outside the folder.
    std::filesystem::path SealPicturePath(std::string_view serial) const;

    // Removes the files "<prefix>*<suffix>" of the folder itself.
    void RemoveMatching(std::string_view prefix, std::string_view suffix) const;

    // Start-up clean-up of what an earlier run left: "$tmp_*.pdf" and the
    // seal pictures.
    void RemoveLeftovers() const;

private:
    std::filesystem::path folder_;
};

} // namespace qel::desktop

#endif
