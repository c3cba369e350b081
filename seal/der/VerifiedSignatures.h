// Signatures of certificates and seals already verified: the signed part
// and signature with the key that verified them. Only good results are
// kept, shared by every thread for the life of the library; a changed trust
// file brings another key and so is verified afresh.
#ifndef QEL_SEAL_VERIFIED_SIGNATURES_H
#define QEL_SEAL_VERIFIED_SIGNATURES_H

#include <cstddef>
#include <string>

namespace qel::seal {

// The key a check is remembered by: every byte it depends on.
std::string VerificationKey(const unsigned char *signedPart, size_t signedLength, const unsigned char *signature,
                            size_t signatureLength, const unsigned char *publicKey, size_t keyLength);

bool AlreadyVerified(const std::string &key);

// Keeps at most a few thousand checks; beyond that it starts afresh.
void RememberVerified(const std::string &key);

} // namespace qel::seal

#endif
