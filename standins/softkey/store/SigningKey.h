// A key's SM2 signing key ("sign.key"): the public key in the clear, so that
// it can be read without the PIN, and the private key (PKCS#8) sealed under
// the key's master key, with the public key bound to it.
#pragma once

#include <openssl/evp.h>

#include <memory>

#include "KeyStore.h"
#include "Sealing.h"

namespace softkey {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

bool WriteSigningKey(const KeyFolder& key, EVP_PKEY* signingKey, const SecretKey& master);

// Null when the file is missing or damaged.
PKey ReadPublicKey(const KeyFolder& key);

// Null also when master is not the key's or the file was changed.
PKey ReadSigningKey(const KeyFolder& key, const SecretKey& master);

}  // namespace softkey
