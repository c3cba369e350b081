#include "SignatureLayout.h"

#include "der/CASN.h"

#include <cstring>

namespace seal {

namespace {
constexpr size_t kSlack = 80;
constexpr size_t kKiB = 1024;
constexpr size_t kNumber = 32;
constexpr unsigned char kBitString = 0x03, kSequence = 0x30, kInteger = 0x02;
} // namespace

size_t SignatureBufferSize(size_t w)
{
    return ((w + kSlack) / kKiB + 1) * kKiB;
}

bool WriteSm2SignatureElement(DerWriter& writer, const unsigned char* blob)
{
    const unsigned char* numbers[] = {blob + SM2_SIGNATURE_BLOB_LENGTH / 2 - kNumber,
                                      blob + SM2_SIGNATURE_BLOB_LENGTH - kNumber};
    const size_t hr = numbers[0][0] >= 0x80 ? 1 : 0;
    const size_t hs = numbers[1][0] >= 0x80 ? 1 : 0;
    unsigned char value[3 + 2 * (3 + kNumber)];
    size_t n = 0;
    value[n++] = 0x00;
    value[n++] = kSequence;
    value[n++] = static_cast<unsigned char>(2 * (2 + kNumber) + hr + hs);
    for (size_t i = 0; i < 2; ++i) {
        const size_t pad = i == 0 ? hr : hs;
        value[n++] = kInteger;
        value[n++] = static_cast<unsigned char>(kNumber + pad);
        if (pad)
            value[n++] = 0x00;
        std::memcpy(value + n, numbers[i], kNumber);
        n += kNumber;
    }
    return writer.WriteTlv(kBitString, value, n);
}

} // namespace seal
