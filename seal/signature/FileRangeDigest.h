// The SM3 digest, with the SM2 Z value of a public key, of byte ranges of an
// open file, computed in software.
#ifndef QEL_SEAL_FILE_RANGE_DIGEST_H
#define QEL_SEAL_FILE_RANGE_DIGEST_H

#include "records/SealRecords.h"

#include <cstdint>
#include <cstdio>

class Nimbre;

namespace seal {

// Ranges are read in list order through one 65,536-byte buffer. publicKeyBlob
// is a 132-byte ECCPUBLICKEYBLOB; an identifierLength of 0 gives plain SM3.
// 0 with 32 bytes in digest; 0xFFFFFFFF for a null blob, SKF_READ_FILE_ERROR
// when a range cannot be read whole, else Nimbre's code.
uint32_t HashFileRanges(Nimbre& hasher, const unsigned char* publicKeyBlob, const ByteRangeList* ranges, FILE* file,
                        const char* identifier, int identifierLength, unsigned char* digest);

} // namespace seal

#endif
