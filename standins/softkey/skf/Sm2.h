// SM2 and SM3 on the software key, over OpenSSL: the key's blobs, the Z value
// of GM/T 0003, and signatures of a given 32-byte digest.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "standins/softkey/store/SigningKey.h"
#include "keys/skf/skf.h"

namespace qel::softkey {

// The uncompressed point 04 || X || Y as a 256-bit ECCPUBLICKEYBLOB,
// coordinates right-aligned.
bool PointBlob(const uint8_t point[65], ECCPUBLICKEYBLOB &blob);

// The public key of a blob; null when the blob is not a point of the SM2 curve.
PKey KeyFromBlob(const ECCPUBLICKEYBLOB &blob);

// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA).
bool ComputeZ(const ECCPUBLICKEYBLOB &blob, const uint8_t *id, size_t idLength, uint8_t z[32]);

bool SignDigest(EVP_PKEY *key, const uint8_t digest[32], ECCSIGNATUREBLOB &signature);
bool VerifyDigest(EVP_PKEY *key, const uint8_t digest[32], const ECCSIGNATUREBLOB &signature);

} // namespace qel::softkey
