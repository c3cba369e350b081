// Provisioning of software keys: create a key in a store, plug it in, pull it out.
// Errors are std::runtime_error texts that name the bad input, never a secret.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "AtomicFile.h"
#include "KeyStore.h"

namespace qel::softkey {

struct KeySpec {
    std::string name;   // device name; empty: "VORIDERO_HKEY_" followed by the serial
    std::string serial; // DEVINFO serial number: 1 to 31 printable ASCII characters
    DeviceKind kind = DeviceKind::plain;
    std::string pin; // user PIN, 6 to 16 characters
    uint32_t maxRetries = 10;
    std::string privateKeyPem; // the SM2 signing key
    Bytes certificate;         // the signing certificate (DER), stored as given
    // Files of the "SM2" application, stored as given (a seal file holds a Base64 SES_Seal).
    std::vector<std::pair<std::string, Bytes>> files;
    Bytes sealRecord; // vendor seal data (leading element, then the SES_Seal); empty: none
    // Display kind: the status words EPS_ScanKey reports after each display, the last one
    // repeating; empty: 0x9001 then 0x900A.
    std::vector<uint16_t> confirmation;
    bool plugged = false;
};

// The device name a KeySpec gives its key.
std::string DeviceNameOf(const KeySpec &spec);

void CreateKey(const std::filesystem::path &store, const KeySpec &spec);
void PlugKey(const std::filesystem::path &store, const std::string &name);
void PullKey(const std::filesystem::path &store, const std::string &name);

} // namespace qel::softkey
