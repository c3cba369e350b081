// The document cores' signing callbacks answered from the seal library and
// the key table: signatures are made on the key named by the block's serial,
// whose public key and subject come from its record in the table.
#ifndef QEL_SERVICES_KEY_SIGNER_H
#define QEL_SERVICES_KEY_SIGNER_H

#include "KeyTable.h"
#include "core/include/signer_params.h"

#include <optional>
#include <string_view>

namespace qel::services {

// A block for the serial (at most 39 bytes kept): user data the table, no
// PIN (the seal library holds it), usage "All_File", the seven slots below.
// The table must outlive every save that completes a PDF signature.
signer_params key_signer_params(KeyTable &table, std::string_view serial);
// The same block carrying the PIN, which slot 2 gives the seal library with
// every signature: a PDF's signature, made at the save, then needs the PIN
// that placed its seal, whatever PIN the library was given since. None when
// the PIN does not fit the block's field.
std::optional<signer_params> key_signer_params(KeyTable &table, std::string_view serial, std::string_view pin);

// What verifying one signature found beyond the core's record: whether a
// digest it was made over also passed the seal library's full check, with
// the seal's and the signer's certificates and their trust.
struct SignatureVerdict {
	bool fully_valid = false;
};

// A block for verification only (no signing slots): slot 3 answers whether
// the signature was made over the digest whatever its certificates' trust,
// so an unknown issuer is never taken for a changed document, and notes the
// full check in the verdict, which must outlive the verify call.
signer_params verifying_signer_params(std::string_view serial, SignatureVerdict &verdict);

// Every output buffer is malloc'd, one zero byte after its length, for the
// document core to free; a slot that fails hands out nothing.

// Slot 1: 1 when the seal inside the signature passes the seal library's
// checks and lists the signer's certificate.
int cb_verify_cert_in_signature(void *table, const unsigned char *signature, int length);
// Slot 2: without a digest, the length a signature will need; with one, the
// signature made on the key, with the block's PIN when it has one. Returns
// the length, 0 on failure.
int cb_sign_hash(void *table, const char *serial, const char *pin, const unsigned char *digest, int digest_length,
	const char *usage, unsigned char **signature, int *signature_length);
// Slot 3: 1 when the signature is valid over the digest.
int cb_verify_sign_from_hash(void *table, const char *serial, const unsigned char *digest, int digest_length,
	const unsigned char *signature, int signature_length);
// Slot 3 of verifying_signer_params: 1 when the signature was made over the
// digest; sets the verdict's fully_valid when the full check passes too.
int cb_verify_made_over_digest(void *verdict, const char *serial, const unsigned char *digest, int digest_length,
	const unsigned char *signature, int signature_length);
// Slots 4 and 5: the public key and the subject (ANSI) of the certificate
// inside the signature, unchecked; the length, 0 without a length output or
// a certificate with a subject.
int cb_pubkey_from_signature(void *table, const unsigned char *signature, int length, unsigned char **key,
	int *key_length);
int cb_subject_from_signature(void *table, const unsigned char *signature, int length, char **subject,
	int *subject_length);
// Slots 6 and 7: the public key and the subject (ANSI) of the present key
// with the serial; 1, or 0 when no present key has it.
int cb_key_pubkey(void *table, const char *serial, unsigned char **key, int *key_length);
int cb_key_subject(void *table, const char *serial, char **subject, int *subject_length);

} // namespace qel::services

#endif
