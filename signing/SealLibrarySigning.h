// The signing adapter's parts that the seal library answers on the keys of
// this machine, with the PIN the library holds for each key: the length
// probe, signatures over digests, digests verified with the seal and the
// certificates judged by the trust roots, and the certificate check of a
// stored signature. Programs link the seal library themselves.
#ifndef QEL_SIGNING_SEAL_LIBRARY_SIGNING_H
#define QEL_SIGNING_SEAL_LIBRARY_SIGNING_H

#include "SigningAdapter.h"

namespace qel::signing {

// GetSignatureFromHash without a digest, on the key.
std::optional<int> seal_library_signature_length(std::string_view serial, std::string_view usage);
// The signature the key makes over the digest, copied at once (the library
// keeps its buffer only until its next call on the key). The key signs with
// the PIN the library holds for it.
std::optional<Bytes> seal_library_signature(std::string_view serial, ByteView digest, std::string_view usage);
// VerifySignFromHash.
bool seal_library_verify(std::string_view serial, ByteView digest, ByteView signature);
// VerifyCertInSignature: the seal inside passes and lists the signer.
bool seal_library_certificate_check(ByteView signature);

// The four above as the adapter's signer, verifier and certificate check.
void answer_from_seal_library(SigningAdapter &adapter);

} // namespace qel::signing

#endif
