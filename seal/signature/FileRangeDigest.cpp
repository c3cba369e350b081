/*
 * Feeds byte ranges of a file to a Nimbre hasher, set up with the public key and identifier, and
 * returns its digest or the first failing code.
 */
#include "FileRangeDigest.h"

#include "Nimbre.h"
#include "errors/ErrorCodes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace seal {

namespace {
constexpr size_t kChunk = 65536;
constexpr size_t kCoordinate = 32;
constexpr unsigned kDigestLength = 32;
} // namespace

uint32_t HashFileRanges(Nimbre& hasher, const unsigned char* publicKeyBlob, const ByteRangeList* ranges, FILE* file,
                        const char* identifier, int identifierLength, unsigned char* digest)
{
    if (!publicKeyBlob)
        return 0xFFFFFFFF;
    unsigned char key[1 + 2 * kCoordinate];
    // The key is the uncompressed point 04, X, Y of 65 bytes. In the 132-byte ECCPUBLICKEYBLOB,
    // each 64-byte coordinate field follows the 4-byte bit length, so the 32-byte values sit at
    // offsets 36 and 100.
    key[0] = 0x04;
    std::memcpy(key + 1, publicKeyBlob + 36, kCoordinate);
    std::memcpy(key + 1 + kCoordinate, publicKeyBlob + 100, kCoordinate);
    uint32_t rc = hasher.HashInit(nullptr, 0, key, reinterpret_cast<const unsigned char*>(identifier), identifierLength);
    if (rc != 0)
        return rc;

    std::vector<unsigned char> buffer(kChunk);
    size_t filled = 0;
    for (const ByteRangeList* range = ranges; range; range = range->next) {
        // Empty and negative ranges are skipped without seeking.
        if (range->length <= 0)
            continue;
        if (!file || range->offset < 0 || std::fseek(file, range->offset, SEEK_SET) != 0)
            return SKF_READ_FILE_ERROR;
        for (size_t left = static_cast<size_t>(range->length); left > 0;) {
            // The buffer is shared across ranges, so only full chunks are hashed until the end.
            // Ranges of 40,000 and 30,000 bytes, for example, hash one 65,536-byte chunk and then
            // 4,464 bytes.
            const size_t n = std::min(left, kChunk - filled);
            if (std::fread(buffer.data() + filled, 1, n, file) != n)
                return SKF_READ_FILE_ERROR;
            filled += n;
            left -= n;
            if (filled == kChunk) {
                if ((rc = hasher.HashUpdate(buffer.data(), kChunk)) != 0)
                    return rc;
                filled = 0;
            }
        }
    }
    // The remainder is hashed here, whatever its size.
    if ((rc = hasher.HashUpdate(buffer.data(), static_cast<unsigned>(filled))) != 0)
        return rc;
    unsigned length = kDigestLength;
    return hasher.HashFinal(digest, length);
}

} // namespace seal
