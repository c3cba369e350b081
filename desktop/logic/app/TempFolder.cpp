/*
 * Helpers for the files a program keeps in its private folder. Temporary files are named from a
 * 32-bit millisecond tick and created exclusively, trying the next tick while a name is taken;
 * WriteAll fills them. TempFolder maps seal serials to picture file names that cannot leave the
 * seals subfolder, and removes leftovers of earlier runs by name pattern.
 */
#include "TempFolder.h"

#include "platform/ipc/runtime_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace qel::desktop {

namespace {
constexpr char kSealFolder[] = "seals";
constexpr size_t kMaxPlainSerial = 64;
// At most 64 consecutive ticks are tried before CreateTickNamedFile gives up.
constexpr int kNameTries = 64;

bool IsPlainSerial(std::string_view serial)
{
    // Refusing a leading '.' keeps ".", ".." and hidden names out; the 64-byte cap bounds the name
    // length.
    if (serial.empty() || serial.size() > kMaxPlainSerial || serial.front() == '.')
        return false;
    for (char c : serial) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

// Removes regular files and links (never what a link points to).
void RemoveFileEntry(const std::filesystem::directory_entry &entry)
{
    std::error_code error;
    // is_symlink looks at the link itself, so a link is removed and never followed, and folders
    // are left in place.
    if (entry.is_symlink(error) || entry.is_regular_file(error))
        std::filesystem::remove(entry.path(), error);
}
} // namespace

uint32_t TickCount()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the tick wraps after about 49.7 days of clock time.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::optional<NewFile> CreateTickNamedFile(const std::filesystem::path &folder,
                                           const std::function<std::string(uint32_t tick)> &name_for)
{
    uint32_t tick = TickCount();
    // The tick is unsigned, so stepping past 0xFFFFFFFF wraps to 0 without trouble.
    for (int attempt = 0; attempt < kNameTries; ++attempt, ++tick) {
        std::filesystem::path path = folder / name_for(tick);
        // O_EXCL with O_NOFOLLOW means an existing file or a planted link at that name is never
        // opened.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return NewFile{std::move(path), fd};
        // Only a taken name moves on to the next tick; any other error ends the search at once.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

bool WriteAll(int fd, const void *bytes, size_t length)
{
    auto at = static_cast<const char *>(bytes);
    while (length > 0) {
        const ssize_t n = write(fd, at, length);
        // An interrupted write is retried; a zero-byte write is taken as failure so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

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
        // Example: serial "a/b" is not plain and becomes "x612f62", one two-digit hex pair per
        // byte.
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
        // The length check keeps prefix and suffix from overlapping: with prefix "ab" and suffix
        // "ba", the name "aba" matches both but is three bytes, below four, so it stays.
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            RemoveFileEntry(entry);
    }
}

void TempFolder::RemoveLeftovers() const
{
    RemoveMatching("$tmp_", ".pdf");
    std::error_code error;
    // Every entry of the seals folder goes, whatever its name; a missing folder only sets error
    // and the loop does not run.
    for (const auto &entry : std::filesystem::directory_iterator(folder_ / kSealFolder, error))
        RemoveFileEntry(entry);
}

} // namespace qel::desktop
