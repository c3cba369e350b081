// Seal signatures checked with OpenSSL alone, outside our own code: the parts
// of a stored GM/T 0031 signature that its signer signed, SM3 with the SM2 Z
// value, and the signature of a PDF's last signed revision.
#pragma once

#include "sm2_key.h"

#include <string>

namespace qel::test {

// The DER of the signature's first element (what its signer signed) and the
// SM2 value of its last BIT STRING; both empty when the DER is not a SEQUENCE.
struct SignedParts {
    Bytes toSign, value;
};
SignedParts split_seal_signature(const Bytes &der);

// A seal signature in the layout our seal library writes (version 4, an
// empty seal), over a digest, carrying the certificate and signed by the key.
Bytes make_seal_signature(const Sm2Key &key, const Bytes &certificate, const Bytes &digest,
                          const std::string &property = "All_File");

// SM3(Z || data), Z made of the identifier, the SM2 curve and the public key
// (0x04 || X || Y), as OpenSSL's own curve parameters give them.
Bytes openssl_sm3_with_z(const Bytes &public_key, const Bytes &data, const std::string &id = SM2_DEFAULT_IDENTIFIER);

// The last /ByteRange of a PDF: the bytes it covers, and the signature DER of
// the /Contents in its gap (padding removed). Both empty when there is none.
struct PdfSignedRevision {
    Bytes signedBytes, signature;
};
PdfSignedRevision last_pdf_signature(const Bytes &pdf);

} // namespace qel::test
