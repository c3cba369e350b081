/* What a stored GM/T 0031 seal signature says it signed, read without keys:
 * the digest in its TBS_Sign (dataHash, after the version, the seal and the
 * time), and whether its signature is one over that TBS_Sign by the
 * certificate it holds; in the form with the certificate after the TBS_Sign
 * and in the older one with it inside. */
#ifndef QEL_SEAL_VALUE_H
#define QEL_SEAL_VALUE_H

#include <openssl/evp.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with the 32-byte digest the seal signature in value signed; 0 when the
 * value is no seal signature (another format, or not DER). */
int seal_value_digest(const unsigned char *value, size_t length, unsigned char digest[32]);

/* 1 when value is a seal signature whose signature verifies, under the SM2
 * key of the certificate it holds (with the default user identifier), over
 * its TBS_Sign. Whether that certificate is trusted is not judged here. */
int seal_value_verifies(const unsigned char *value, size_t length);

/* 1 when signature is an SM2 signature by key (with the default user
 * identifier) over message: SEQUENCE { INTEGER r, INTEGER s }, the numbers
 * in DER or 32 bytes long with their leading zero bytes as keys write them,
 * or r || s of 32 bytes each. */
int seal_sm2_verifies(EVP_PKEY *key, const unsigned char *message, size_t message_length,
	const unsigned char *signature, size_t signature_length);

#ifdef __cplusplus
}
#endif

#endif
