#include "KeySigner.h"

#include "standins/cartouche/Cartouche.h"
#include "KeyTexts.h"
#include "seal/interface/Tessra2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace qel::services {

namespace {

constexpr char usage_all_file[] = "All_File";
constexpr int digest_size = 32;

const char *as_chars(const unsigned char *bytes)
{
	return reinterpret_cast<const char *>(bytes);
}

// A malloc'd copy of the bytes with a zero byte after them; false when there
// is nowhere to put it or no memory.
template <class Byte>
bool give(const void *bytes, int length, Byte **out, int *out_length)
{
	if (!out || length < 0)
		return false;
	auto *copy = static_cast<Byte *>(std::malloc(static_cast<size_t>(length) + 1));
	if (!copy)
		return false;
	std::memcpy(copy, bytes, static_cast<size_t>(length));
	copy[length] = 0;
	*out = copy;
	if (out_length)
		*out_length = length;
	return true;
}

bool signer_certificate(const unsigned char *signature, int length, CertInfo &record)
{
	record = CertInfo{};
	return signature && length > 0 && GetCertFromSignatureWithoutVerify(as_chars(signature), length, 1, &record) &&
		record.subject[0] != '\0';
}

int public_key_length(const CertInfo &record)
{
	return std::clamp(record.publicKeyLength, 0, static_cast<int>(sizeof record.publicKey));
}

std::string subject_of(const CertInfo &record)
{
	return ansi_text(std::string_view(record.subject, strnlen(record.subject, sizeof record.subject)));
}

std::optional<KeyRecord> present_key(void *table, const char *serial)
{
	if (!table || !serial)
		return std::nullopt;
	return static_cast<const KeyTable *>(table)->find(serial);
}

// The serial (at most 39 bytes kept) and the usage of every block.
signer_params block_for(std::string_view serial)
{
	signer_params params{};
	serial = serial.substr(0, std::min(serial.size(), sizeof params.key_serial - 1));
	std::memcpy(params.key_serial, serial.data(), serial.size());
	std::memcpy(params.usage, usage_all_file, sizeof usage_all_file);
	return params;
}

} // namespace

signer_params key_signer_params(KeyTable &table, std::string_view serial)
{
	signer_params params = block_for(serial);
	params.user_data = &table;
	params.check_certificate = cb_verify_cert_in_signature;
	params.sign_digest = cb_sign_hash;
	params.verify_digest = cb_verify_sign_from_hash;
	params.key_from_signature = cb_pubkey_from_signature;
	params.subject_from_signature = cb_subject_from_signature;
	params.signer_key = cb_key_pubkey;
	params.signer_subject = cb_key_subject;
	return params;
}

std::optional<signer_params> key_signer_params(KeyTable &table, std::string_view serial, std::string_view pin)
{
	signer_params params = key_signer_params(table, serial);
	if (pin.size() >= sizeof params.pin)
		return std::nullopt;
	std::memcpy(params.pin, pin.data(), pin.size());
	return params;
}

signer_params verifying_signer_params(std::string_view serial, SignatureVerdict &verdict)
{
	signer_params params = block_for(serial);
	params.user_data = &verdict;
	params.check_certificate = cb_verify_cert_in_signature;
	params.verify_digest = cb_verify_made_over_digest;
	params.key_from_signature = cb_pubkey_from_signature;
	params.subject_from_signature = cb_subject_from_signature;
	return params;
}

int cb_verify_cert_in_signature(void *, const unsigned char *signature, int length)
{
	return signature && VerifyCertInSignature(as_chars(signature), length, 1, nullptr, nullptr) != 0 ? 1 : 0;
}

int cb_sign_hash(void *, const char *serial, const char *pin, const unsigned char *digest, int digest_length,
	const char *usage, unsigned char **signature, int *signature_length)
{
	if (pin && *pin)
		SetKeyPassword(pin, serial);
	int length = 0;
	if (!digest) {
		if (!GetSignatureFromHash(0, 0, nullptr, nullptr, digest_size, usage, nullptr, &length, serial))
			return 0;
	} else {
		char *made = nullptr;
		if (digest_length == 0 ||
			!GetSignatureFromHash(0, 0, nullptr, digest, digest_length, usage, &made, &length, serial) || !made)
			return 0;
		// The seal library keeps its buffer; the core gets a copy it frees.
		if (signature && !give(made, length, signature, nullptr))
			return 0;
	}
	if (signature_length)
		*signature_length = length;
	return length;
}

int cb_verify_sign_from_hash(void *, const char *, const unsigned char *digest, int digest_length,
	const unsigned char *signature, int signature_length)
{
	if (!signature || !digest)
		return 0;
	return VerifySignFromHash(as_chars(signature), signature_length, digest, digest_length, 1);
}

int cb_verify_made_over_digest(void *verdict, const char *serial, const unsigned char *digest, int digest_length,
	const unsigned char *signature, int signature_length)
{
	if (cb_verify_sign_from_hash(nullptr, serial, digest, digest_length, signature, signature_length)) {
		if (verdict)
			static_cast<SignatureVerdict *>(verdict)->fully_valid = true;
		return 1;
	}
	return signature && digest && VerifySignatureOverDigest(signature, signature_length, digest, digest_length) ? 1 : 0;
}

int cb_pubkey_from_signature(void *, const unsigned char *signature, int length, unsigned char **key, int *key_length)
{
	CertInfo record;
	if (!key_length || !signer_certificate(signature, length, record))
		return 0;
	const int length_of_key = public_key_length(record);
	if (key && !give(record.publicKey, length_of_key, key, nullptr))
		return 0;
	*key_length = length_of_key;
	return length_of_key;
}

int cb_subject_from_signature(void *, const unsigned char *signature, int length, char **subject, int *subject_length)
{
	CertInfo record;
	if (!subject_length || !signer_certificate(signature, length, record))
		return 0;
	const std::string text = subject_of(record);
	const int text_length = static_cast<int>(text.size());
	if (subject && !give(text.data(), text_length, subject, nullptr))
		return 0;
	*subject_length = text_length;
	return text_length;
}

int cb_key_pubkey(void *table, const char *serial, unsigned char **key, int *key_length)
{
	const auto found = present_key(table, serial);
	if (!found)
		return 0;
	const CertInfo &record = found->cert;
	if (key && !give(record.publicKey, public_key_length(record), key, nullptr))
		return 0;
	if (key_length)
		*key_length = public_key_length(record);
	return 1;
}

int cb_key_subject(void *table, const char *serial, char **subject, int *subject_length)
{
	const auto found = present_key(table, serial);
	if (!found)
		return 0;
	const std::string text = subject_of(found->cert);
	if (subject && !give(text.data(), static_cast<int>(text.size()), subject, nullptr))
		return 0;
	if (subject_length)
		*subject_length = static_cast<int>(text.size());
	return 1;
}

} // namespace qel::services
