// SWUKeyCmd: SM3 with the SM2 Z value computed in software through Nimbre,
// the software counterpart of the key's digest.
#ifndef QEL_SEAL_SWUKEY_CMD_H
#define QEL_SEAL_SWUKEY_CMD_H

#include "FileRanges.h"
#include "keys/nimbre/Nimbre.h"
#include "seal/der/CASN.h"
#include "seal/errors/ErrorCodes.h"
#include "seal/records/SealRecords.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace qel::seal {

class SWUKeyCmd {
public:
    // A null hasher makes every command fail with NO_DEVICE_LIBRARY.
    explicit SWUKeyCmd(std::shared_ptr<Nimbre> hasher) : hasher_(std::move(hasher)) {}

    // Starts SM3 with Z of a 132-byte ECCPUBLICKEYBLOB and identifier (an
    // identifierLength of 0 gives plain SM3), then takes data unless null.
    // 0, Nimbre's code, NO_DEVICE_LIBRARY, or 0xFFFFFFFF for a null blob.
    uint32_t HashInit(const unsigned char *data, unsigned length, const unsigned char *publicKeyBlob,
                      const char *identifier, int identifierLength);
    uint32_t HashUpdate(const unsigned char *data, unsigned length);
    // length: at least 32 in, 32 out.
    uint32_t HashFinal(unsigned char *digest, unsigned &length);

    // The same digest over byte ranges of an open file, read as on the key;
    // SKF_READ_FILE_ERROR when a range cannot be read whole.
    uint32_t HashFileRanges(const unsigned char *publicKeyBlob, const ByteRangeList *ranges, FILE *file,
                            unsigned char *digest, unsigned &length, const char *identifier, int identifierLength);

private:
    std::shared_ptr<Nimbre> hasher_;
};

namespace software_hash {
inline constexpr uint32_t kNullBlob = 0xFFFFFFFF;
inline constexpr unsigned kDigestLength = 32;
} // namespace software_hash

inline uint32_t SWUKeyCmd::HashInit(const unsigned char *data, unsigned length, const unsigned char *publicKeyBlob,
                                    const char *identifier, int identifierLength)
{
    if (!publicKeyBlob)
        return software_hash::kNullBlob;
    if (!hasher_)
        return NO_DEVICE_LIBRARY;
    unsigned char point[SM2_POINT_LENGTH];
    Sm2PointFromBlob(publicKeyBlob, point);
    return hasher_->HashInit(data, length, point, reinterpret_cast<const unsigned char *>(identifier),
                             identifierLength);
}

inline uint32_t SWUKeyCmd::HashUpdate(const unsigned char *data, unsigned length)
{
    return hasher_ ? hasher_->HashUpdate(data, length) : NO_DEVICE_LIBRARY;
}

inline uint32_t SWUKeyCmd::HashFinal(unsigned char *digest, unsigned &length)
{
    return hasher_ ? hasher_->HashFinal(digest, length) : NO_DEVICE_LIBRARY;
}

inline uint32_t SWUKeyCmd::HashFileRanges(const unsigned char *publicKeyBlob, const ByteRangeList *ranges, FILE *file,
                                          unsigned char *digest, unsigned &length, const char *identifier,
                                          int identifierLength)
{
    if (!publicKeyBlob)
        return software_hash::kNullBlob;
    length = software_hash::kDigestLength;
    if (const uint32_t rc = HashInit(nullptr, 0, publicKeyBlob, identifier, identifierLength); rc != 0)
        return rc;
    const uint32_t rc = FeedFileRanges(ranges, file, [this](const unsigned char *data, size_t n) {
        return hasher_->HashUpdate(data, static_cast<unsigned>(n));
    });
    if (rc != 0)
        return rc;
    return hasher_->HashFinal(digest, length);
}

} // namespace qel::seal

#endif
