// KeyAccess: what the seal-signature builder asks of its key (reading the
// seal, the signing certificate and the public key, hashing and signing),
// so that the builder does not depend on the device library.
#ifndef QEL_SEAL_KEY_ACCESS_H
#define QEL_SEAL_KEY_ACCESS_H

#include "seal/records/SealRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qel::seal {

class KeyAccess {
public:
    virtual ~KeyAccess() = default;

    virtual uint32_t ReadCertificate(bool signing, unsigned char *buffer, uint32_t &length, std::string &errorText) = 0;
    virtual uint32_t ExportPublicKey(bool signing, unsigned char *buffer, uint32_t &length, const char *pin,
                                     std::string &errorText) = 0;
    virtual uint32_t ReadSeal(const char *pin, unsigned char *buffer, uint32_t &length, std::string &errorText) = 0;
    virtual uint32_t HashFileRanges(const unsigned char *publicKeyBlob, const ByteRangeList *ranges, FILE *file,
                                    unsigned char *digest, uint32_t &length, const char *identifier,
                                    int identifierLength, std::string &errorText) = 0;
    virtual uint32_t SignData(bool interactive, const unsigned char *data, size_t dataLength,
                              const unsigned char *display, uint32_t displayLength, unsigned char *signature,
                              uint32_t &signatureLength, const char *pin, const char *identifier, int identifierLength,
                              std::string &errorText) = 0;
};

} // namespace qel::seal

#endif
