// The reply keys through which the services describe a key's certificate and
// seal holder, and the verdict on a signature, to a page.
#ifndef QEL_SERVICES_KEY_REPLIES_H
#define QEL_SERVICES_KEY_REPLIES_H

#include "KeyWork.h"
#include "KeySigner.h"
#include "SignatureFacts.h"
#include "seal/records/CertInfo.h"

#include <cjson/cJSON.h>

#include <string_view>
#include <vector>

namespace qel::services {

// "cert" (Base64, when the record holds one), "name", "uscc", "sealCode" (the
// seal subject parts), "begintime", "endtime"; with_subject adds "subject"
// and "pk" (Base64, when the record holds a key). Texts are valid UTF-8.
void add_certificate_keys(cJSON *reply, const CertInfo &cert, bool with_subject);

// The entry of a verify reply for one listed signature, "sname" first.
// checked: the document core carried out the verification with
// verifying_signer_params (result and verdict hold its outcome); facts:
// what the stored signature says of itself (read_signature_facts). A
// signature this service does not read counts as unchecked, whatever the
// core answered: its value says nothing of the document.
// - "verify" 1 when it is valid: made over the document as it is, and its
//   seal and signer certificates pass the trust roots;
// - "intact" 1 when it was made over the document as it is, whatever its
//   certificates;
// - "trusted" 1 when its seal and certificates pass the trust roots, judged
//   by the signature alone: a changed document leaves it as it was (a seal
//   from an unknown issuer: "intact" 1, "trusted" 0);
// - "signer": the signer's name (cn and o of the certificate inside, read
//   without checks), "signTime": when it was signed in ISO 8601 (the time
//   inside the signature, else the one the document stores beside it); each
//   "" when unknown;
// - unchecked only: "why" it could not be checked ("noValue", "unreadable",
//   "notCheckable"; SignatureFacts).
cJSON *verify_entry(std::string_view sname, bool checked, const verify_result &result, const SignatureVerdict &verdict,
	const SignatureFacts &facts);

// Whether the document cores' CanDoSign refuses the document: a seal in it
// locks it (SIGNING_FORBIDDEN) or it lacks a part it shows, an OFD part or
// a PDF page (SIGNING_INCOMPLETE).
bool signing_refused(int signable);

// "msg" of a signing request refused for that reason: no seal is added,
// the file is left as it was.
void add_refusal_message(cJSON *reply, int signable);

// Why a key gave nothing, in keys that peers may ignore beside "code" 0:
// "errCode" the seal library's code of a refusal by the key (0x0A000024 a
// wrong PIN, 0x0A000025 a locked key), "retries" the tries the key has
// left, when it told; "pinWait" the seconds until PINs go to the key again
// after too many wrong ones of the asker; "pinHeld" 1 when the key is down
// to the tries the services keep and takes a PIN only once plugged in
// again, with "pinPromptOnly" 1 and a "msg" to show when then only a
// person's PIN from a PIN prompt of this machine is tried; "pinGuardDown" 1
// and a "msg" when no PIN goes to the key because the guard cannot keep
// its count. Nothing for an absent key.
void add_key_refusal(cJSON *reply, const KeyOutcome &outcome);

// The keys found, as the array `array_key` of the reply with an entry
// {"sn"} for each ("sealSubject" first when with_subject), and "code" their
// number.
void add_key_list(cJSON *reply, const char *array_key, const std::vector<KeyRecord> &keys, bool with_subject);

} // namespace qel::services

#endif
