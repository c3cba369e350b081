// Why a seal could not be unlocked or could not sign, told apart from the
// seal library's result codes (passed on by the document service as
// "errCode") and from the state of the connection to the service, and what
// the client says for each.
#ifndef QEL_DESKTOP_SEAL_FAILURE_H
#define QEL_DESKTOP_SEAL_FAILURE_H

#include <cstdint>
#include <optional>
#include <string>

namespace qel::desktop {

enum class SealFailure {
    wrongPin,       // the key refused the PIN
    pinLocked,      // the key took no more PINs
    pinPaused,      // too many wrong PINs of late: the service passes none to the key for a while
    pinHeld,        // the key is down to the tries the service keeps: it takes a PIN once plugged in again
    pinPromptOnly,  // the same, and then only one typed into the PIN dialog, never one a signing request carries
    pinGuardDown,   // the service cannot count wrong PINs: it passes the key none
    sealNotTrusted, // the seal or its certificate failed the checks (trust roots, issuer, validity)
    keyGone,        // the key is not plugged in
    connectionLost, // the service that holds the key is gone
    noReply,        // the service did not answer in time
    keyFailed,      // anything else
};

// What the key or the service told beside the cause.
struct SealFailureDetail {
    uint32_t code = 0;            // the seal library's result code, 0 when none came
    std::optional<int> triesLeft; // the PIN tries the key has left, when it told
    int waitSeconds = 0;          // pinPaused: until PINs go to the key again
};

// The failure a result code of the seal library stands for; a refused PIN
// that left the key no try locked it.
SealFailure SealFailureOf(uint32_t code, std::optional<int> triesLeft = std::nullopt);

// Whether the failure is the key's refusal of a PIN (wrong, paused, held or
// locked), told as such rather than as a seal that failed.
bool IsPinRefusal(SealFailure failure);

// The step that failed: what to do next names the step to take again.
enum class SealStep { unlock, place, save };

struct SealFailureMessage {
    std::string caption, text;
};
// What the PIN dialog says: a wrong PIN with the tries left (at the last
// one, that the next wrong PIN locks the key), the seconds of a pause, what
// to do with a locked or held key or a service that cannot count wrong PINs;
// a key failure names its code when there is one.
SealFailureMessage UnlockFailureMessage(SealFailure failure, const SealFailureDetail &detail = {});
// The second line of the message of a step that failed for the cause.
std::string SigningFailureCause(SealFailure failure, const SealFailureDetail &detail = {},
                                SealStep step = SealStep::place);

} // namespace qel::desktop

#endif
