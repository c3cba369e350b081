#include "SignatureLayout.h"

#include "seal/der/CASN.h"

namespace qel::seal {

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

bool AddSm2SignatureElement(DerBuilder &builder, const unsigned char *blob)
{
    static constexpr unsigned char kZero = 0x00;
    builder.Open(kBitString);
    builder.AddBytes({&kZero, 1}); // no unused bits
    builder.Open(kSequence);
    for (const unsigned char *number :
         {blob + SM2_SIGNATURE_BLOB_LENGTH / 2 - kNumber, blob + SM2_SIGNATURE_BLOB_LENGTH - kNumber}) {
        // Leading zero bytes stay; a 0x00 keeps a top bit from reading as a sign.
        builder.Open(kInteger);
        if (number[0] >= 0x80)
            builder.AddBytes({&kZero, 1});
        builder.AddBytes({number, kNumber});
        builder.Close();
    }
    builder.Close();
    return builder.Close();
}

} // namespace qel::seal
