// Why a seal could not be unlocked or could not sign, told apart from the
// seal library's result codes (passed on by the document service as
// "errCode") and from the state of the connection to the service, and what
// the client says for each.
#ifndef QEL_DESKTOP_SEAL_FAILURE_H
#define QEL_DESKTOP_SEAL_FAILURE_H

#include <cstdint>
#include <string>

namespace qel::desktop {

enum class SealFailure {
    wrongPin,       // the key refused the PIN
    pinLocked,      // the key took no more PINs
    sealNotTrusted, // the seal or its certificate failed the checks (trust roots, issuer, validity)
    keyGone,        // the key is not plugged in
    connectionLost, // the service that holds the key is gone
    noReply,        // the service did not answer in time
    keyFailed,      // anything else
};

// The failure a result code of the seal library stands for.
SealFailure SealFailureOf(uint32_t code);

struct SealFailureMessage {
    std::string caption, text;
};
// What the PIN dialog says; a key failure names its code when there is one.
SealFailureMessage UnlockFailureMessage(SealFailure failure, uint32_t code = 0);
// The second line of the message of a signing that failed for the cause.
std::string SigningFailureCause(SealFailure failure, uint32_t code = 0);

} // namespace qel::desktop

#endif
