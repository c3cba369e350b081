// The reply keys through which the services describe a key's certificate and
// seal holder, and the verdict on a signature, to a page.
#ifndef QEL_SERVICES_KEY_REPLIES_H
#define QEL_SERVICES_KEY_REPLIES_H

#include "KeyCalls.h"
#include "KeySigner.h"
#include "seal/records/CertInfo.h"

#include <cjson/cJSON.h>

namespace qel::services {

// "cert" (Base64, when the record holds one), "name", "uscc", "sealCode" (the
// seal subject parts), "begintime", "endtime"; with_subject adds "subject"
// and "pk" (Base64, when the record holds a key). Texts are valid UTF-8.
void add_certificate_keys(cJSON *reply, const CertInfo &cert, bool with_subject);

// The verdict on one signature verified with verifying_signer_params:
// "verify" 1 when it is valid (made over the document as it is, and its seal
// and signer certificates pass the trust roots), "intact" 1 when it was
// made over the document as it is whatever its certificates, "trusted" 1
// when its seal and signer certificates pass the trust roots (a seal from
// an unknown issuer: "intact" 1, "trusted" 0).
void add_verdict_keys(cJSON *item, const verify_result &result, const SignatureVerdict &verdict);

// "msg" of a refused signing request whose document a seal in it locks
// (the document cores' SIGNING_FORBIDDEN): no seal is added, the file is
// left as it was.
void add_locked_document_message(cJSON *reply);

// Why a key gave nothing, in keys that peers may ignore beside "code" 0:
// "errCode" the seal library's code of a refusal by the key (0x0A000024 a
// wrong PIN, 0x0A000025 a locked key), "retries" the tries the key has
// left, when it told; "pinWait" the seconds until PINs go to the key again
// after too many wrong ones; "pinHeld" 1 when the key is down to the tries
// the services keep and takes a PIN only once plugged in again. Nothing for
// an absent key.
void add_key_refusal(cJSON *reply, const KeyOutcome &outcome);

} // namespace qel::services

#endif
