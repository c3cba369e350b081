/*
 * Manages paths and clean-up in the program's private folder: seal pictures are named from their
 * serial under "seals", and leftover temporary PDFs and seal pictures are removed at start-up. The
 * folder walks and removals take an error_code, so a missing folder or a failed removal is passed
 * over.
 */
#include "TempFolder.h"

#include "runtime_dir.h"

#include <cstdio>

namespace desktop {

namespace {
constexpr char kSealFolder[] = "seals";
constexpr size_t kMaxPlainSerial = 64;

bool IsPlainSerial(std::string_view serial)
{
    // Rejecting a leading '.' keeps out ".", ".." and hidden names; the length cap bounds the file
    // name.
    if (serial.empty() || serial.size() > kMaxPlainSerial || serial.front() == '.')
        return false;
    for (char c : serial) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

// Removes regular files and links (never what a link points to).
void RemoveFileEntry(const std::filesystem::directory_entry &entry)
{
    std::error_code error;
    // The link test comes first, so a link to a file or a folder is removed itself; directories
    // stay.
    if (entry.is_symlink(error) || entry.is_regular_file(error))
        std::filesystem::remove(entry.path(), error);
}
} // namespace

std::optional<TempFolder> TempFolder::ForProgram(std::string_view program)
{
    auto folder = qel::platform::private_dir(program);
    if (!folder)
        return std::nullopt;
    return TempFolder(*folder);
}

std::filesystem::path TempFolder::SealPicturePath(std::string_view serial) const
{
    std::string name;
    if (IsPlainSerial(serial)) {
        name = serial;
    } else {
        // Each byte becomes two lowercase hex digits after an "x", so serial "a/b" gives
        // "x612f62.png".
        name = "x";
        for (unsigned char c : serial) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            name += hex;
        }
    }
    return folder_ / kSealFolder / (name + ".png");
}

void TempFolder::RemoveMatching(std::string_view prefix, std::string_view suffix) const
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        // The size check keeps prefix and suffix from sharing characters: with prefix "ab" and
        // suffix "bc", the name "abc" is not matched.
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            RemoveFileEntry(entry);
    }
}

void TempFolder::RemoveLeftovers() const
{
    RemoveMatching("$tmp_", ".pdf");
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder_ / kSealFolder, error))
        RemoveFileEntry(entry);
}

} // namespace desktop
