/*
 * Fills cJSON replies with a key's certificate fields, one verify entry, refusal messages and key
 * lists. Byte fields go out as Base64, cut to their record array's size, and fixed-field texts
 * pass through json_text. verify_entry prefers what the signature says of itself and falls back to
 * the core's result fields.
 */
#include "KeyReplies.h"

#include "wire/Base64.h"
#include "wire/SignerName.h"
#include "wire/TimeText.h"
#include "wire/Utf8Text.h"
#include "KeyTexts.h"

#include <algorithm>
#include <string>

namespace qel::services {

namespace {

void add_bytes(cJSON *reply, const char *key, const unsigned char *bytes, int length, size_t capacity)
{
	// The length is clamped to 0..capacity: a negative length adds no key, and a length beyond the
	// array is cut to its size.
	const auto size = std::min(static_cast<size_t>(std::max(length, 0)), capacity);
	if (size > 0)
		cJSON_AddStringToObject(reply, key, wire::base64_encode(bytes, size).c_str());
}

} // namespace

void add_certificate_keys(cJSON *reply, const CertInfo &cert, bool with_subject)
{
	const std::string_view subject = wire::field_text(cert.subject);
	const SealSubjectParts parts = seal_subject_parts(subject);
	add_bytes(reply, "cert", cert.certificate, cert.certificateLength, sizeof cert.certificate);
	cJSON_AddStringToObject(reply, "name", parts.name.c_str());
	cJSON_AddStringToObject(reply, "uscc", parts.uscc.c_str());
	cJSON_AddStringToObject(reply, "sealCode", parts.seal_code.c_str());
	cJSON_AddStringToObject(reply, "begintime", json_text(wire::field_text(cert.notBefore)).c_str());
	cJSON_AddStringToObject(reply, "endtime", json_text(wire::field_text(cert.notAfter)).c_str());
	if (!with_subject)
		return;
	cJSON_AddStringToObject(reply, "subject", json_text(subject).c_str());
	add_bytes(reply, "pk", cert.publicKey, cert.publicKeyLength, sizeof cert.publicKey);
}

cJSON *verify_entry(std::string_view sname, bool checked, const verify_result &result, const SignatureVerdict &verdict,
	const SignatureFacts &facts)
{
	// An unreadable signature counts as unchecked whatever the caller passed, so "intact" and
	// "verify" are 0 and "why" is added.
	checked = checked && facts.readable;
	const bool intact = checked && result.digest_result == 0;
	cJSON *item = cJSON_CreateObject();
	cJSON_AddStringToObject(item, "sname", std::string(sname).c_str());
	// "verify" needs both intact and the verdict; "trusted" comes from facts alone.
	cJSON_AddNumberToObject(item, "verify", intact && verdict.fully_valid ? 1 : 0);
	cJSON_AddNumberToObject(item, "intact", intact ? 1 : 0);
	cJSON_AddNumberToObject(item, "trusted", facts.trusted ? 1 : 0);
	// Without a certificate the service reads, the core's record may still
	// name the signer.
	const std::string subject =
		facts.subject.empty() && result.cn[0] ? "cn=" + json_text(wire::field_text(result.cn)) : facts.subject;
	cJSON_AddStringToObject(item, "signer", wire::signer_name(subject).c_str());
	// The time inside the signature wins; result.m is used only when facts has none.
	const std::string stored_time =
		facts.signing_time.empty() ? json_text(wire::field_text(result.m)) : facts.signing_time;
	cJSON_AddStringToObject(item, "signTime", wire::iso_time(stored_time).c_str());
	if (!checked)
		cJSON_AddStringToObject(item, "why", facts.why_unchecked);
	return item;
}

bool signing_refused(int signable)
{
	return signable == SIGNING_FORBIDDEN || signable == SIGNING_INCOMPLETE;
}

void add_refusal_message(cJSON *reply, int signable)
{
	cJSON_AddStringToObject(reply, "msg",
		signable == SIGNING_INCOMPLETE ? "文档缺少显示所需的部件，不能加盖印章" : "文档中已有的签章不允许再加盖印章");
}

void add_key_refusal(cJSON *reply, const KeyOutcome &outcome)
{
	switch (outcome.refusal) {
	case KeyRefusal::none:
	case KeyRefusal::absent:
		return;
	case KeyRefusal::paused:
		// At least 1, so a wait that counts 0 still tells the peer to wait.
		cJSON_AddNumberToObject(reply, "pinWait", static_cast<double>(std::max<long>(outcome.wait.count(), 1)));
		return;
	// held and held_for_person break out to add errCode and retries; paused and unguarded return
	// without them.
	case KeyRefusal::held:
		cJSON_AddNumberToObject(reply, "pinHeld", 1);
		break;
	case KeyRefusal::held_for_person:
		cJSON_AddNumberToObject(reply, "pinHeld", 1);
		cJSON_AddNumberToObject(reply, "pinPromptOnly", 1);
		cJSON_AddStringToObject(reply, "msg",
			("UKey仅剩" + std::to_string(outcome.tries_left.value_or(0)) +
				"次尝试机会，为防止锁定，网页或其他程序提交的密码不再交给UKey：请拔出并重新插入UKey，在本机签章程序的密码框中"
				"输入密码")
				.c_str());
		break;
	case KeyRefusal::unguarded:
		cJSON_AddNumberToObject(reply, "pinGuardDown", 1);
		cJSON_AddStringToObject(reply, "msg",
			"无法记录密码错误次数（运行目录已满、只读或已删除，或被其他程序占用），为防止UKey被锁定，密码未交给UKey");
		return;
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

void add_key_list(cJSON *reply, const char *array_key, const std::vector<KeyRecord> &keys, bool with_subject)
{
	cJSON *list = cJSON_AddArrayToObject(reply, array_key);
	for (const auto &key : keys) {
		cJSON *item = cJSON_CreateObject();
		if (with_subject)
			cJSON_AddStringToObject(item, "sealSubject", json_text(key.subject()).c_str());
		cJSON_AddStringToObject(item, "sn", json_text(key.serial()).c_str());
		cJSON_AddItemToArray(list, item);
	}
	// "code" is the number of keys, so an empty list gives 0.
	cJSON_AddNumberToObject(reply, "code", static_cast<double>(keys.size()));
}

} // namespace qel::services
