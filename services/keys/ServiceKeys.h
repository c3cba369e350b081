// The keys of a service, in one place for every service that offers them:
//   KeyTable        16 slots of present keys fed by the seal library's key
//                   callback, with the pushes it queues (KeyTable.h)
//   SealLibrary     the seal library started with the table (SealLibrary.h)
//   RequestKeys, KeyWalk
//                   the key wait on the loop's timer: a present key at once,
//                   else one key looked at every 50 ms until 1000 ms pass
//                   without one (KeyWait.h)
//   PinGuard        the PINs that may go to a key, per key and asker across
//                   every connection and service process (PinGuard.h)
//   KeyWork         the key work every service does, the PIN an argument:
//                   open_seal, sign_digest, change_pin, with_pin (KeyWork.h)
//   prepare_seal, SealImageFolder
//                   the seal image of a found key (SealImages.h)
//   KeySigner, verifying_signer_params
//                   the document cores' signing blocks (KeySigner.h)
//   json_text, seal_subject_parts
//                   key and certificate texts for JSON (KeyTexts.h)
//   add_certificate_keys, add_key_refusal
//                   a certificate's reply keys: cert, name, uscc, ..., and
//                   why a key gave nothing (KeyReplies.h)
#ifndef QEL_SERVICES_SERVICE_KEYS_H
#define QEL_SERVICES_SERVICE_KEYS_H

#include "KeyReplies.h"
#include "KeySigner.h"
#include "KeyTable.h"
#include "KeyTexts.h"
#include "KeyWait.h"
#include "KeyWork.h"
#include "PinGuard.h"
#include "SealImages.h"
#include "SealLibrary.h"

#endif
