// The objects behind SKF handles and the table that hands them out. A handle
// is usable while it and every object it was opened from are open, and while
// its key is still plugged in with the plug id it was connected under.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standins/softkey/store/KeyStore.h"
#include "standins/softkey/store/Sealing.h"
#include "keys/skf/skf.h"

namespace qel::softkey {

struct Device {
    KeyFolder key;
    std::string plugId;
    bool open = true;
};

// After the user PIN was verified, master holds the key's master key until
// the application is closed or a later verification fails; signingKey holds
// the private key once unsealed with it, for as long (the decoded key itself
// is kept with the proven PIN, see ProvenPins.h).
struct Application {
    std::shared_ptr<Device> device;
    std::shared_ptr<SecretKey> master;
    std::shared_ptr<EVP_PKEY> signingKey;
    bool open = true;

    bool UserLoggedIn() const { return master != nullptr; }
};

struct Container {
    std::shared_ptr<Application> application;
    bool open = true;
    std::vector<uint16_t> confirmation; // status words of the current display
    size_t nextStatus = 0;
};

struct Hash {
    std::shared_ptr<Device> device;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{nullptr, EVP_MD_CTX_free};
    bool finished = false;
    bool open = true;
};

template <typename T>
HANDLE AddHandle(std::shared_ptr<T> object);

// SAR_OK with the object, SAR_INVALIDHANDLEERR for an unknown, closed or other
// kind of handle, SAR_DEVICE_REMOVED when its key was pulled since it was opened.
template <typename T>
ULONG FindHandle(HANDLE handle, std::shared_ptr<T> &object);

// Removes a handle of kind T from the table and marks its object closed;
// false when the handle is not one of that kind.
template <typename T>
bool CloseHandleOf(HANDLE handle);

} // namespace qel::softkey
