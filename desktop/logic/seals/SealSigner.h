// The signing adapter's signing key and subject (slots 6 and 7) answered
// from the record of an unlocked seal: the desktop programs sign with the
// key of a seal they listed.
#ifndef QEL_DESKTOP_SEAL_SIGNER_H
#define QEL_DESKTOP_SEAL_SIGNER_H

#include "KeySealInfo.h"
#include "signing/SigningAdapter.h"

#include <functional>
#include <string_view>

namespace qel::desktop {

// find: the seal record of a key serial, or null; called at each slot call.
void AnswerKeysFromSeals(qel::signing::SigningAdapter &adapter,
                         std::function<const KeySealInfo *(std::string_view serial)> find);

} // namespace qel::desktop

#endif
