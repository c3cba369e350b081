// The keys of a service, in one place for every service that offers them:
//   KeyTable        16 slots of present keys fed by the seal library's key
//                   callback, with the pushes it queues (KeyTable.h)
//   SealLibrary     the seal library started with the table (SealLibrary.h)
//   RequestKeys, KeyWalk
//                   the key wait on the loop's timer: a present key at once,
//                   else one key looked at every 50 ms until 1000 ms pass
//                   without one (KeyWait.h)
//   prepare_seal, SealImageFolder
//                   PIN, subject and seal image of a found key (SealImages.h)
//   read_seal_name, read_seal_picture
//                   the seal on a key (KeySeal.h)
//   key_signer_params and the seven cb_* slots
//                   the document cores' signing callbacks (KeySigner.h)
//   json_text, ansi_text, seal_subject_parts
//                   key and certificate texts for JSON and the core (KeyTexts.h)
//   add_certificate_keys
//                   a certificate's reply keys: cert, name, uscc, ... (KeyReplies.h)
#ifndef QEL_SERVICES_SERVICE_KEYS_H
#define QEL_SERVICES_SERVICE_KEYS_H

#include "KeyReplies.h"
#include "KeySeal.h"
#include "KeySigner.h"
#include "KeyTable.h"
#include "KeyTexts.h"
#include "KeyWait.h"
#include "SealImages.h"
#include "SealLibrary.h"

#endif
