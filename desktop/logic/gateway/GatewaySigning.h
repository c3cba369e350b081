// The signing blocks of the document cores answered without a key of our
// own: digests are signed and verified by the document service on the keys
// it holds, the signer's key and subject come from an unlocked seal, and
// what a stored signature carries is read by Cartouche. Two signers: the
// interactive one over the main window's connection and seal list, and the
// batch one over a batch record.
#ifndef QEL_DESKTOP_GATEWAY_SIGNING_H
#define QEL_DESKTOP_GATEWAY_SIGNING_H

#include "GatewayChannel.h"
#include "desktop/logic/seals/SealFailure.h"
#include "desktop/logic/seals/KeySealInfo.h"
#include "desktop/logic/seals/SealList.h"
#include "core/include/signer_params.h"
#include "signing/SigningAdapter.h"
#include "wire/Secret.h"

#include <optional>
#include <string_view>

namespace qel::desktop {

// Signing and verifying a digest may take the key this long.
inline constexpr int kHashTimeoutMs = 8000;

// The interactive signer: "ws_SignOnHash" with the block's serial and the
// PIN of the first listed seal of the serial (whole, whatever the block
// holds of it), the key and subject of that seal. Keeps its address (its
// blocks hold it).
struct GatewaySigner {
    GatewaySigner(GatewayChannel &channel, const SealList &seals);
    GatewaySigner(const GatewaySigner &) = delete;
    GatewaySigner &operator=(const GatewaySigner &) = delete;

    GatewayChannel &channel;
    const SealList &seals;
    // Whether the last length probe of the core (a request over 32 zero
    // bytes) was answered with a signature.
    bool probeAnswered = false;
    // Why the last request for a signature got none, or the key of a seal
    // no longer listed.
    std::optional<SealFailure> failure = std::nullopt;
    SealFailureDetail failureDetail;
    qel::signing::SigningAdapter adapter;
};

// The batch signer: the record's serial, PIN (whole, whatever the block
// holds of it) and seal whatever the core names; fields in the record's
// order. Keeps its address.
struct BatchSigner {
    BatchSigner();
    BatchSigner(const BatchSigner &) = delete;
    BatchSigner &operator=(const BatchSigner &) = delete;

    char serial[SIGNER_KEY_SERIAL_SIZE] = {};
    qel::wire::Secret pin;
    GatewayChannel *channel = nullptr;
    KeySealInfo seal;
    qel::signing::SigningAdapter adapter;
};

// A block that signs with the key serial and PIN (usage "All_File"). The
// block holds the PIN when it fits: callers wipe it after use.
signer_params GatewaySignerParams(GatewaySigner &signer, std::string_view serial, std::string_view pin);
// A block with the record's serial and PIN.
signer_params BatchSignerParams(BatchSigner &record);

// "ws_VerifyOnHash" over the connection: the reply's "verify"; nothing when
// no reply came or the service could not check ("code" 0).
std::optional<int> VerifyOnGateway(GatewayChannel &channel, const void *issuer, const unsigned char *digest,
                                   int digest_length, const unsigned char *signature, int signature_length);

} // namespace qel::desktop

#endif
