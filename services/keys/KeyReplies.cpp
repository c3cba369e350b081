#include "KeyReplies.h"

#include "wire/Base64.h"
#include "KeyTexts.h"

#include <algorithm>
#include <cstring>

namespace qel::services {

namespace {

std::string_view field_text(const char *field, size_t size)
{
	return std::string_view(field, strnlen(field, size));
}

void add_bytes(cJSON *reply, const char *key, const unsigned char *bytes, int length, size_t capacity)
{
	const auto size = std::min(static_cast<size_t>(std::max(length, 0)), capacity);
	if (size > 0)
		cJSON_AddStringToObject(reply, key, wire::base64_encode(bytes, size).c_str());
}

} // namespace

void add_certificate_keys(cJSON *reply, const CertInfo &cert, bool with_subject)
{
	const std::string_view subject = field_text(cert.subject, sizeof cert.subject);
	const SealSubjectParts parts = seal_subject_parts(subject);
	add_bytes(reply, "cert", cert.certificate, cert.certificateLength, sizeof cert.certificate);
	cJSON_AddStringToObject(reply, "name", parts.name.c_str());
	cJSON_AddStringToObject(reply, "uscc", parts.uscc.c_str());
	cJSON_AddStringToObject(reply, "sealCode", parts.seal_code.c_str());
	cJSON_AddStringToObject(reply, "begintime", json_text(field_text(cert.notBefore, sizeof cert.notBefore)).c_str());
	cJSON_AddStringToObject(reply, "endtime", json_text(field_text(cert.notAfter, sizeof cert.notAfter)).c_str());
	if (!with_subject)
		return;
	cJSON_AddStringToObject(reply, "subject", json_text(subject).c_str());
	add_bytes(reply, "pk", cert.publicKey, cert.publicKeyLength, sizeof cert.publicKey);
}

void add_verdict_keys(cJSON *item, const verify_result &result, const SignatureVerdict &verdict)
{
	const bool intact = result.digest_result == 0;
	// A signature not made over the document cannot be checked in full: its
	// certificates are judged by the seal alone then.
	const bool trusted = result.cert_result == 0 && (verdict.fully_valid || !intact);
	cJSON_AddNumberToObject(item, "verify", intact && verdict.fully_valid ? 1 : 0);
	cJSON_AddNumberToObject(item, "intact", intact ? 1 : 0);
	cJSON_AddNumberToObject(item, "trusted", trusted ? 1 : 0);
}

void add_locked_document_message(cJSON *reply)
{
	cJSON_AddStringToObject(reply, "msg", "文档中已有的签章不允许再加盖印章");
}

void add_key_refusal(cJSON *reply, const KeyOutcome &outcome)
{
	switch (outcome.refusal) {
	case KeyRefusal::none:
	case KeyRefusal::absent:
		return;
	case KeyRefusal::paused:
		cJSON_AddNumberToObject(reply, "pinWait", static_cast<double>(std::max<long>(outcome.wait.count(), 1)));
		return;
	case KeyRefusal::held:
		cJSON_AddNumberToObject(reply, "pinHeld", 1);
		break;
	case KeyRefusal::wrong_pin:
	case KeyRefusal::locked:
	case KeyRefusal::failed:
		break;
	}
	if (outcome.code != 0)
		cJSON_AddNumberToObject(reply, "errCode", outcome.code);
	if (outcome.tries_left)
		cJSON_AddNumberToObject(reply, "retries", *outcome.tries_left);
}

} // namespace qel::services
