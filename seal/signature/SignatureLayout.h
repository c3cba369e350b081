// Pieces of the SES_Signature layout that KeySignatureBuilder writes.
#ifndef QEL_SEAL_SIGNATURE_LAYOUT_H
#define QEL_SEAL_SIGNATURE_LAYOUT_H

#include "seal/der/DerBuilder.h"

#include <cstddef>

namespace qel::seal {

// The output buffer for a signature of W bytes without its signature
// element: W + 80 rounded up to the next multiple of 1024, one KiB more
// when it already is one. The 80 bytes cover the signature element (at most
// 75) and a longer outer length.
size_t SignatureBufferSize(size_t w);

// BIT STRING { 0x00, SEQUENCE { INTEGER r, INTEGER s } } of a 128-byte
// ECCSIGNATUREBLOB: r and s always take their 32 bytes, leading zero bytes
// kept, with a 0x00 before a first byte of 0x80 or more (73 to 75 bytes).
bool AddSm2SignatureElement(DerBuilder &builder, const unsigned char *blob);

} // namespace qel::seal

#endif
