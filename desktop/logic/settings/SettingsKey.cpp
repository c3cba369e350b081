/*
 * Wraps the platform settings store for one key path. A subkey appends a backslash and a name, and
 * reads go through a buffer of the given capacity. Writes and removals report success when the
 * store returns 0.
 */
#include "SettingsKey.h"

#include "platform/settings/settings_store.h"

namespace qel::desktop {

SettingsKey SettingsKey::Subkey(std::string_view name) const
{
    return SettingsKey(path_ + "\\" + std::string(name));
}

std::optional<std::string> SettingsKey::ReadLong(const char *name, size_t capacity) const
{
    std::string buffer(capacity, '\0');
    // A negative length means the value is missing or does not fit the capacity; otherwise the
    // buffer is cut to the returned length.
    const int length = settings_read_string(path_.c_str(), name, buffer.data(), capacity);
    if (length < 0)
        return std::nullopt;
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

bool SettingsKey::Write(const char *name, std::string_view value) const
{
    // Copied into a std::string so the value has the terminating null the C call needs.
    return settings_write_string(path_.c_str(), name, std::string(value).c_str()) == 0;
}

bool SettingsKey::Remove(const char *name) const
{
    return settings_delete_value(path_.c_str(), name) == 0;
}

} // namespace qel::desktop
