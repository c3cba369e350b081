// The program's private temporary folder (inside this user's runtime folder,
// mode 0700): seal pictures, downloaded and normalised documents and job
// files live here, never in a folder other users share.
#ifndef QEL_DESKTOP_TEMP_FOLDER_H
#define QEL_DESKTOP_TEMP_FOLDER_H

#include <filesystem>
#include <optional>
#include <string_view>

namespace desktop {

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

} // namespace desktop

#endif
