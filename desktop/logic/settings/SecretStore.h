// Protection of stored secrets for the current user: AES-256-GCM under a
// per-user key file (32 random bytes, mode 0600, made on first use). A
// protected value is bound to a label (where it is stored), so a value moved
// to another place does not open there either.
#ifndef QEL_DESKTOP_SECRET_STORE_H
#define QEL_DESKTOP_SECRET_STORE_H

#include "wire/Secret.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel::desktop {

class SecretStore {
public:
    // The setting QEL_SECRET_KEY_FILE, else "$XDG_CONFIG_HOME/qel/secret.key"
    // (~/.config when unset).
    static std::filesystem::path DefaultKeyFile();

    explicit SecretStore(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

    // Base64 text of version, nonce, cipher text and tag; nothing when the
    // key file cannot be made or read.
    std::optional<std::string> Protect(std::string_view secret, std::string_view label) const;

    // The secret, or nothing when the value is broken, tampered with, bound
    // to another label or made under another key.
    std::optional<qel::wire::Secret> Unprotect(std::string_view protected_text, std::string_view label) const;

    const std::filesystem::path &KeyFile() const { return key_file_; }

private:
    std::filesystem::path key_file_;
};

} // namespace qel::desktop

#endif
