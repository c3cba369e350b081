// The seven signing callbacks of the document cores, answered without a
// key of our own: digests are signed and verified by the document service
// on the keys it holds, the signer's key and subject come from an unlocked
// seal, and what a stored signature carries is read by Cartouche. Two sets:
// the interactive one over the main window's connection and seal list, and
// the batch one over a batch record.
#ifndef QEL_DESKTOP_GATEWAY_SIGNING_H
#define QEL_DESKTOP_GATEWAY_SIGNING_H

#include "GatewayChannel.h"
#include "desktop/logic/seals/SealFailure.h"
#include "desktop/logic/seals/KeySealInfo.h"
#include "desktop/logic/seals/SealList.h"
#include "core/include/signer_params.h"

#include <optional>
#include <string_view>

namespace qel::desktop {

// Signing and verifying a digest may take the key this long.
inline constexpr int kHashTimeoutMs = 8000;

// User data of the interactive set.
struct GatewaySigner {
    GatewayChannel &channel;
    const SealList &seals;
    // Whether the last length probe of the core (a request without a
    // digest) was answered with a signature.
    bool probeAnswered = false;
    // Why the last request for a signature got none, or the key of a seal
    // no longer listed.
    std::optional<SealFailure> failure = std::nullopt;
    uint32_t failureCode = 0;
};

// User data of the batch set, fields in the record's order; callers zero it.
struct BatchSigner {
    char serial[SIGNER_KEY_SERIAL_SIZE] = {};
    char pin[SIGNER_PIN_SIZE] = {};
    GatewayChannel *channel = nullptr;
    KeySealInfo seal;

    ~BatchSigner();
};

// A block with the interactive callbacks that signs with the key serial and
// PIN (usage "All_File"). The block holds the PIN: callers wipe it after use.
signer_params GatewaySignerParams(GatewaySigner &signer, std::string_view serial, std::string_view pin);
// A block with the batch callbacks, the record's serial and PIN.
signer_params BatchSignerParams(BatchSigner &record);

// "ws_VerifyOnHash" over the connection: the reply's "verify"; nothing when
// no reply came or the service could not check ("code" 0).
std::optional<int> VerifyOnGateway(GatewayChannel &channel, const void *issuer, const unsigned char *digest,
                                   int digest_length, const unsigned char *signature, int signature_length);

// Slot 1: 1 when Cartouche finds a certificate in the signature.
int CbHasCertInSignature(void *user, const unsigned char *signature, int length);
// Slot 2: "ws_SignOnHash" (a null or empty digest, the core's length probe,
// asks with 32 zero bytes); the decoded signature, whose length must be the
// reply's "signatureLen"; the reply's "code", 0 when anything is missing.
int CbSignOnHash(void *user, const char *serial, const char *pin, const unsigned char *digest, int digest_length,
                 const char *usage, unsigned char **signature, int *signature_length);
int CbSignOnHashBatch(void *user, const char *serial, const char *pin, const unsigned char *digest,
                      int digest_length, const char *usage, unsigned char **signature, int *signature_length);
// Slot 3: "ws_VerifyOnHash": its "verify" when "code" is non-zero, else 0.
int CbVerifyOnHash(void *user, const char *serial, const unsigned char *digest, int digest_length,
                   const unsigned char *signature, int signature_length);
int CbVerifyOnHashBatch(void *user, const char *serial, const unsigned char *digest, int digest_length,
                        const unsigned char *signature, int signature_length);
// Slots 4 and 5: the public key and the subject of the certificate inside a
// signature; 0 and nothing written without one.
int CbSignerKeyFromSignature(void *user, const unsigned char *signature, int length, unsigned char **key,
                             int *key_length);
int CbSignerNameFromSignature(void *user, const unsigned char *signature, int length, char **subject,
                              int *subject_length);
// Slots 6 and 7: the key and subject of the first listed seal of the serial;
// 0 and nothing written when none is listed.
int CbSigningKey(void *user, const char *serial, unsigned char **key, int *key_length);
int CbSigningName(void *user, const char *serial, char **subject, int *subject_length);
// Slots 6 and 7 of the batch set: the record's seal, whatever the serial.
int CbSigningKeyBatch(void *user, const char *serial, unsigned char **key, int *key_length);
int CbSigningNameBatch(void *user, const char *serial, char **subject, int *subject_length);

} // namespace qel::desktop

#endif
