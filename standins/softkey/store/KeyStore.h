// The software key store: a folder holding one folder per key, named after the
// key's device name. Presence is a marker file ("plugged") holding a plug id
// that is new at every plug, so handles opened before a pull stay invalid.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::softkey {

enum class DeviceKind { plain, display };

// QEL_SOFTKEY_STORE, else $XDG_DATA_HOME/qel/softkey, else ~/.local/share/qel/softkey.
std::filesystem::path StoreFolder();

// 1 to 63 characters of [A-Za-z0-9._-], not beginning with '.'.
bool IsValidDeviceName(std::string_view name);

// An application file name: 1 to 31 bytes, no '/' or NUL, not "." or "..".
bool IsValidFileName(std::string_view name);

// Calls visit with the field and the value of each "field=value" line of a
// store file; nothing when the file cannot be read.
void ForEachField(const std::filesystem::path &file,
                  const std::function<void(std::string_view field, std::string_view value)> &visit);

struct KeyInfo {
    DeviceKind kind;
    std::string serial;
};

struct KeyFolder {
    KeyFolder(const std::filesystem::path &store, const std::string &name);

    std::string name;
    std::filesystem::path dir;

    std::filesystem::path Info() const { return dir / "device"; }
    std::filesystem::path Pin() const { return dir / "pin"; }
    std::filesystem::path PinLock() const { return dir / "pin.lock"; }
    std::filesystem::path PrivateKey() const { return dir / "sign.key"; }
    std::filesystem::path Certificate() const { return dir / "sign.cer"; }
    std::filesystem::path Files() const { return dir / "files"; }
    std::filesystem::path SealRecord() const { return dir / "eseal"; }
    std::filesystem::path Confirmation() const { return dir / "confirmation"; }
    std::filesystem::path Display() const { return dir / "display"; }
    std::filesystem::path Plugged() const { return dir / "plugged"; }

    std::optional<KeyInfo> ReadInfo() const;
    // The current plug id; empty when the key is pulled.
    std::string PlugId() const;
};

struct PresentKey {
    std::string name;
    std::string plugId;
};

// Keys of the kind that are plugged in, in the order they were plugged.
std::vector<PresentKey> PresentKeys(const std::filesystem::path &store, DeviceKind kind);

// Every key of the kind, plugged or not, by name.
std::vector<std::string> AllKeys(const std::filesystem::path &store, DeviceKind kind);

bool Plug(const KeyFolder &key);
bool Pull(const KeyFolder &key);

std::string_view KindName(DeviceKind kind);
std::optional<DeviceKind> KindFromName(std::string_view name);

} // namespace qel::softkey
