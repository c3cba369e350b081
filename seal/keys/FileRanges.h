// Reading byte ranges of an open file in chunks for a digest, on the key or
// in software alike.
#ifndef QEL_SEAL_FILE_RANGES_H
#define QEL_SEAL_FILE_RANGES_H

#include "seal/errors/ErrorCodes.h"
#include "seal/records/SealRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace qel::seal {

inline constexpr size_t FILE_RANGE_CHUNK = 65536;

// Reads the ranges in list order through one FILE_RANGE_CHUNK buffer and
// hands feed(data, length) every full buffer, then what is left (also when
// that is nothing). 0; SKF_READ_FILE_ERROR when a range cannot be sought or
// read whole (no stale bytes are ever fed); SKF_NO_ROOM without a buffer; or
// the first non-zero result of feed.
template <class Feed>
uint32_t FeedFileRanges(const ByteRangeList *ranges, FILE *file, Feed &&feed)
{
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[FILE_RANGE_CHUNK]);
    if (!buffer)
        return SKF_NO_ROOM;
    size_t filled = 0;
    for (const ByteRangeList *range = ranges; range; range = range->next) {
        if (range->length <= 0)
            continue;
        if (!file || range->offset < 0 || std::fseek(file, range->offset, SEEK_SET) != 0)
            return SKF_READ_FILE_ERROR;
        for (size_t left = static_cast<size_t>(range->length); left > 0;) {
            const size_t n = std::min(left, FILE_RANGE_CHUNK - filled);
            if (std::fread(buffer.get() + filled, 1, n, file) != n)
                return SKF_READ_FILE_ERROR;
            filled += n;
            left -= n;
            if (filled == FILE_RANGE_CHUNK) {
                if (const uint32_t rc = feed(buffer.get(), FILE_RANGE_CHUNK); rc != 0)
                    return rc;
                filled = 0;
            }
        }
    }
    return feed(buffer.get(), filled);
}

} // namespace qel::seal

#endif
