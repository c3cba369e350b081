// A key's SM2 signing key ("sign.key"): the public key in the clear, so that
// it can be read without the PIN, and the private key (PKCS#8) sealed under
// the key's master key, with the public key bound to it.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "KeyStore.h"
#include "Sealing.h"

namespace qel::softkey {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

bool WriteSigningKey(const KeyFolder &key, EVP_PKEY *signingKey, const SecretKey &master);

// The public key as an uncompressed point 04 || X || Y; false when the file
// is missing or damaged. The decoded point of the stored bytes is kept, so
// that a key asked again is not decoded again.
bool ReadPublicPoint(const KeyFolder &key, uint8_t point[65]);

// Null also when master is not the key's or the file was changed. The key
// decoded for a PIN proven under plugId is kept with that proof (see
// ProvenPins.h) and handed out again while the file holds the same bytes.
std::shared_ptr<EVP_PKEY> ReadSigningKey(const KeyFolder &key, const SecretKey &master, std::string_view plugId);

} // namespace qel::softkey
