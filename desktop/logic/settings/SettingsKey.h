// One key of the per-user settings store, read the way the desktop programs
// read registry values: into a 256-byte buffer, so a value of more than 255
// bytes counts as missing.
#ifndef QEL_DESKTOP_SETTINGS_KEY_H
#define QEL_DESKTOP_SETTINGS_KEY_H

#include <optional>
#include <string>
#include <string_view>

namespace qel::desktop {

class SettingsKey {
public:
    static constexpr size_t kValueCapacity = 256;

    explicit SettingsKey(std::string path) : path_(std::move(path)) {}

    const std::string &Path() const { return path_; }
    SettingsKey Subkey(std::string_view name) const;

    std::optional<std::string> Read(const char *name) const { return ReadLong(name, kValueCapacity); }
    // For the program's own larger values (window layout).
    std::optional<std::string> ReadLong(const char *name, size_t capacity) const;
    bool Write(const char *name, std::string_view value) const;
    bool Remove(const char *name) const;

private:
    std::string path_;
};

} // namespace qel::desktop

#endif
