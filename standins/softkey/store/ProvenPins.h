// PINs this process has already proven right, so that presenting the same PIN
// again against the same stored master-key box is recognised without deriving
// a key from it again, as a hardware key keeps its verified state while it
// stays plugged in. An entry holds the master key the PIN unwrapped and a tag
// of the PIN keyed with a secret of this process, never the PIN, and once the
// key has signed, its decoded signing key. It counts only for the plug it was
// made under and the box it was proven against; a wrong PIN forgets it. Wrong
// PINs always take the full derivation and count against the retries.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string_view>

#include "KeyStore.h"
#include "Sealing.h"

namespace qel::softkey {

struct PinBox {
    const Salt &salt;
    const Bytes &wrappedMaster;
};

// True with master set when pin was proven right for this key, plug and box.
bool RecallProvenPin(const KeyFolder &key, std::string_view plugId, const PinBox &box, std::string_view pin,
                     SecretKey &master);
void RememberProvenPin(const KeyFolder &key, std::string_view plugId, const PinBox &box, std::string_view pin,
                       const SecretKey &master);
void ForgetProvenPin(const KeyFolder &key);

// The signing key kept with the key's entry for this plug, decoded from the
// sealed bytes given; null when there is none for them. Callers have opened
// those bytes with their master key first, which proves it the key's.
std::shared_ptr<EVP_PKEY> RecallSigningKey(const KeyFolder &key, std::string_view plugId, const Bytes &sealed);
// Keeps it with the key's entry for this plug; nothing when there is none.
void KeepSigningKey(const KeyFolder &key, std::string_view plugId, const Bytes &sealed,
                    std::shared_ptr<EVP_PKEY> signingKey);
// Wipes the entries of keys pulled since they were made.
void ForgetPulledKeys();

} // namespace qel::softkey
