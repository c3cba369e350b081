// PINs this process has already proven right, so that presenting the same PIN
// again against the same stored master-key box is recognised without deriving
// a key from it again, as a hardware key keeps its verified state while it
// stays plugged in. An entry holds the master key the PIN unwrapped and a tag
// of the PIN keyed with a secret of this process, never the PIN. It counts
// only for the plug it was made under and the box it was proven against; a
// wrong PIN forgets it. Wrong PINs always take the full derivation and count
// against the retries.
#pragma once

#include <string_view>

#include "KeyStore.h"
#include "Sealing.h"

namespace softkey {

struct PinBox {
    const Salt& salt;
    const Bytes& wrappedMaster;
};

// True with master set when pin was proven right for this key, plug and box.
bool RecallProvenPin(const KeyFolder& key, std::string_view plugId, const PinBox& box, std::string_view pin,
                     SecretKey& master);
void RememberProvenPin(const KeyFolder& key, std::string_view plugId, const PinBox& box, std::string_view pin,
                       const SecretKey& master);
void ForgetProvenPin(const KeyFolder& key);
// Wipes the entries of keys pulled since they were made.
void ForgetPulledKeys();

}  // namespace softkey
