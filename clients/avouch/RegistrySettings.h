// The settings (environment) that name the online seal registry and the
// client credentials the query shows it. Without a registry or a client
// secret the query sends nothing.
#pragma once

#include <cstdlib>
#include <initializer_list>

namespace qel::avouch {

inline constexpr char kRegistryServerSetting[] = "QEL_REGISTRY_SERVER";
inline constexpr char kRegistryPortSetting[] = "QEL_REGISTRY_PORT";
inline constexpr char kRegistrySecretFileSetting[] = "QEL_REGISTRY_SECRET_FILE";
inline constexpr char kRegistryCertFileSetting[] = "QEL_REGISTRY_CERT_FILE";
inline constexpr char kRegistryKeyFileSetting[] = "QEL_REGISTRY_KEY_FILE";

// Whether a registry and its client secret file are named, so a query is
// sent at all.
inline bool RegistryConfigured()
{
    for (const char *name : {kRegistryServerSetting, kRegistrySecretFileSetting}) {
        const char *value = std::getenv(name);
        if (!value || !*value)
            return false;
    }
    return true;
}

} // namespace qel::avouch
