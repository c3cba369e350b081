// The gateway client's settings: what it reads at start-up from its
// settings key and command line, and writes after a successful login or
// from the setup dialog.
#ifndef QEL_DESKTOP_GATEWAY_CLIENT_SETTINGS_H
#define QEL_DESKTOP_GATEWAY_CLIENT_SETTINGS_H

#include "CommandLine.h"
#include "wire/Secret.h"
#include "desktop/logic/settings/SecretStore.h"
#include "desktop/logic/settings/SettingsKey.h"

#include <string>
#include <string_view>

namespace qel::desktop {

struct Rgb {
    int red = 0, green = 0, blue = 255;
    bool operator==(const Rgb &) const = default;
};

// "r,g,b" in decimal; fields that are missing keep 0, 0 and 255, each value
// keeps its low byte.
Rgb ParseColorText(std::string_view text);
std::string ColorText(Rgb color);

struct GatewayClientSettings {
    std::string gatewayAddr = "127.0.0.1";
    int gatewayPort = 8800;
    bool gatewaySsl = false;
    bool saveUserPassword = false;
    std::string gatewayUser;
    qel::wire::Secret gatewayPassword;
    Rgb timestampColor;
    bool jobMode = false;
    std::string jobFile;
    int lookFlag = 0;
};

class GatewayClientSettingsStore {
public:
    GatewayClientSettingsStore(SettingsKey key, const SecretStore &secrets) : key_(std::move(key)), secrets_(secrets) {}

    // Interactive start: address, port, SSL, the remember flag and, when it
    // is set, the remembered user and password. Job mode: SSL only; address
    // and port come from the command line. User and password default to the
    // client's default login. Both: the time-stamp colour. A password that
    // cannot be unprotected counts as absent.
    GatewayClientSettings Load(const CommandLine &line) const;

    // After a successful login. The password is stored only protected, and
    // only while the remember flag is set; otherwise user and password go.
    bool SaveAfterLogin(const GatewayClientSettings &settings) const;

    bool SaveTimestampColor(Rgb color) const;

    // The login used in job mode and before anything was remembered.
    bool SaveDefaultLogin(std::string_view user, std::string_view password) const;

private:
    std::optional<qel::wire::Secret> ReadProtected(const char *name) const;
    bool WriteProtected(const char *name, std::string_view secret) const;

    SettingsKey key_;
    const SecretStore &secrets_;
};

} // namespace qel::desktop

#endif
