/*
 * Locates the store folder, checks the names it accepts, parses the field=value files of key
 * folders and tracks presence through the plugged marker. ForEachKey walks the store and keeps
 * only folders with a valid device name whose device file names the wanted kind; PresentKeys and
 * AllKeys gather and sort them. Plug writes a fresh plug id atomically, and Pull deletes the
 * marker, after which PlugId reads empty.
 */
#include "KeyStore.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "AtomicFile.h"

namespace fs = std::filesystem;

namespace qel::softkey {

fs::path StoreFolder()
{
    // An empty variable counts as unset, so each fallback is tried in turn; with HOME unset too,
    // the store lands under /.local/share.
    if (const char *store = std::getenv("QEL_SOFTKEY_STORE"); store && *store)
        return store;
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "qel" / "softkey";
    const char *home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".local" / "share" / "qel" / "softkey";
}

bool IsValidDeviceName(std::string_view name)
{
    // A leading dot is refused, so hidden folders, such as those CreateKey builds under a
    // temporary name, never show up as keys.
    if (name.empty() || name.size() > 63 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

bool IsValidFileName(std::string_view name)
{
    // The two-character view holds '/' and NUL; a plain literal would stop at the NUL and test '/'
    // alone.
    return !name.empty() && name.size() <= 31 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string_view KindName(DeviceKind kind)
{
    return kind == DeviceKind::display ? "display" : "plain";
}

std::optional<DeviceKind> KindFromName(std::string_view name)
{
    if (name == "plain")
        return DeviceKind::plain;
    if (name == "display")
        return DeviceKind::display;
    return std::nullopt;
}

KeyFolder::KeyFolder(const fs::path &store, const std::string &name) : name(name), dir(store / name) {}

void ForEachField(const fs::path &file, const std::function<void(std::string_view, std::string_view)> &visit)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first '=', so a value may itself contain '='; lines without one are
        // skipped.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            visit(std::string_view(line.data(), eq), std::string_view(line.data() + eq + 1, line.size() - eq - 1));
    }
}

std::optional<KeyInfo> KeyFolder::ReadInfo() const
{
    std::optional<DeviceKind> kind;
    std::optional<std::string> serial;
    ForEachField(Info(), [&](std::string_view field, std::string_view value) {
        if (field == "kind")
            kind = KindFromName(value);
        else if (field == "serial")
            serial = std::string(value);
    });
    // Both fields are required. An unknown kind name sets kind back to empty, and a later line for
    // a field overrides an earlier one.
    if (!kind || !serial)
        return std::nullopt;
    return KeyInfo{*kind, *serial};
}

std::string KeyFolder::PlugId() const
{
    std::ifstream in(Plugged());
    std::string id;
    // Only the first line is the id; a missing file leaves the id empty, which callers read as
    // pulled.
    std::getline(in, id);
    return id;
}

namespace {

bool IsKeyOfKind(const KeyFolder &key, DeviceKind kind)
{
    std::optional<KeyInfo> info = key.ReadInfo();
    return info && info->kind == kind;
}

template <typename Visit>
void ForEachKey(const fs::path &store, DeviceKind kind, Visit visit)
{
    std::error_code ec;
    // The error_code form makes a missing or unreadable store yield no keys instead of throwing.
    for (const fs::directory_entry &entry : fs::directory_iterator(store, ec)) {
        std::string name = entry.path().filename().string();
        if (!IsValidDeviceName(name))
            continue;
        KeyFolder key(store, name);
        if (IsKeyOfKind(key, kind))
            visit(key);
    }
}

} // namespace

std::vector<PresentKey> PresentKeys(const fs::path &store, DeviceKind kind)
{
    std::vector<PresentKey> keys;
    ForEachKey(store, kind, [&](const KeyFolder &key) {
        if (std::string id = key.PlugId(); !id.empty())
            keys.push_back({key.name, id});
    });
    std::sort(keys.begin(), keys.end(), [](const PresentKey &a, const PresentKey &b) {
        // Plug ids begin with the zero-padded plug time, so comparing them as strings orders keys
        // by plug time; names break ties.
        return a.plugId != b.plugId ? a.plugId < b.plugId : a.name < b.name;
    });
    return keys;
}

std::vector<std::string> AllKeys(const fs::path &store, DeviceKind kind)
{
    std::vector<std::string> names;
    ForEachKey(store, kind, [&](const KeyFolder &key) { names.push_back(key.name); });
    std::sort(names.begin(), names.end());
    return names;
}

bool Plug(const KeyFolder &key)
{
    // The plug time first, so that plug ids sort in plug order; random bits make each id new.
    unsigned char nonce[8];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return false;
    auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    char id[64];
    // Pads nanoseconds since the epoch to 20 digits, so a 19-digit count gets one leading zero;
    // the 16 hex digits of the nonce follow, 37 characters in all.
    int n = std::snprintf(id, sizeof id, "%020lld-", static_cast<long long>(now.count()));
    for (unsigned char b : nonce)
        n += std::snprintf(id + n, sizeof id - n, "%02x", b);
    return WriteFileAtomic(key.Plugged(), std::string(id) + "\n", 0644);
}

bool Pull(const KeyFolder &key)
{
    std::error_code ec;
    // A marker already gone leaves ec clear, so pulling a pulled key succeeds.
    fs::remove(key.Plugged(), ec);
    return !ec;
}

} // namespace qel::softkey
