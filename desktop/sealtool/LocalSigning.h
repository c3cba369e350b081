// The signing callbacks of the document cores answered by the seal library on
// the keys plugged into this machine, and the seal picture of a stored OFD
// signature for the viewer to draw.
#ifndef QEL_DESKTOP_LOCAL_SIGNING_H
#define QEL_DESKTOP_LOCAL_SIGNING_H

#include "desktop/logic/seals/KeySealInfo.h"
#include "desktop/logic/seals/SealFailure.h"
#include "core/include/signer_params.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

struct fz_context;

namespace qel::desktop {

// User data of the callbacks: the seal item of a key serial, or null; why
// the last signing on a key made no signature (a PDF's is made at the save).
struct LocalSigner {
    std::function<const KeySealInfo *(std::string_view serial)> findSeal;
    std::optional<SealFailure> failure = std::nullopt;
    uint32_t failureCode = 0;
};

// A block that signs on the key serial (no PIN: the seal library holds it),
// usage "All_File", with the seven callbacks below. The signer must outlive
// the save that makes a PDF signature.
signer_params LocalSignerParams(LocalSigner &signer, std::string_view serial);

// Slot 1: 1 when the certificate inside the signature passes the seal
// library's checks.
int CbHasCertInSignatureLocal(void *user, const unsigned char *signature, int length);
// Slot 2: without a digest the signature's length only (for a 32-byte
// digest); with one, a malloc'd copy of the signature made on the key.
// Returns the length, 0 on failure.
int CbSignOnHashLocal(void *user, const char *serial, const char *pin, const unsigned char *digest, int digest_length,
                      const char *usage, unsigned char **signature, int *signature_length);
// Slot 3: 1 when the signature is valid over the digest.
int CbVerifyOnHashLocal(void *user, const char *serial, const unsigned char *digest, int digest_length,
                        const unsigned char *signature, int signature_length);
// Slots 4 and 5: the public key and the subject of the certificate inside a
// signature, unchecked; 0 and nothing written without a length pointer or a
// readable certificate.
int CbSignerKeyFromSignatureLocal(void *user, const unsigned char *signature, int length, unsigned char **key,
                                  int *key_length);
int CbSignerNameFromSignatureLocal(void *user, const unsigned char *signature, int length, char **subject,
                                   int *subject_length);
// Slots 6 and 7: the public key and the subject of the seal item of the
// serial; 0 and nothing written when there is none.
int CbSigningKeyLocal(void *user, const char *serial, unsigned char **key, int *key_length);
int CbSigningNameLocal(void *user, const char *serial, char **subject, int *subject_length);

// The largest seal picture a stored OFD signature may carry.
inline constexpr int kOfdSealPictureCapacity = 262144;

// The viewer's OFD seal-image callback: the seal picture of the signature
// value (checked without its issuer); seal_type 0 for an OFD package, 1 for
// image bytes; *seal is malloc'd for the viewer to free. -1 and nothing
// handed out when the signature has no readable seal or its picture is over
// the capacity; 0 without the three out pointers.
int OnOFDGetSignatureImageLocal(fz_context *ctx, const unsigned char *value, int length, int *seal_type,
                                unsigned char **seal, int *seal_length);

} // namespace qel::desktop

#endif
