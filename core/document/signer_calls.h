/* Calls into a caller's signer_params. Every slot may be null, which counts
 * as the slot failing; buffers the slots hand back are freed here, and what
 * is kept is copied and bounded first. */
#ifndef QEL_SIGNER_CALLS_H
#define QEL_SIGNER_CALLS_H

#include "core/include/signer_params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot 1: 1 when the certificate inside the signature is acceptable. */
int signer_certificate_ok(const signer_params *params, const unsigned char *signature, int length);

/* Slot 2, dry run: the length of the signature the key would make; -1 when unknown. */
int signer_signature_length(const signer_params *params);

/* Slot 2: a malloc'd signature over the 32-byte digest, or null. */
unsigned char *signer_sign(const signer_params *params, const unsigned char *digest, const char *text, int *length);

/* Slot 3: 1 when the signature is valid over the 32-byte digest. */
int signer_verify(const signer_params *params, const unsigned char *digest, const unsigned char *signature, int length);

/* Slots 4 and 6: 1 when a key of at least 65 bytes came back; its first 65 are copied. */
int signer_key_from_signature(const signer_params *params, const unsigned char *signature, int length,
	unsigned char key[SM2_PUBLIC_KEY_LENGTH]);

/* Slot 4 as OFD verification asks it: 0 when the slot is missing or
 * answers 0; otherwise 1, with *usable set when a key of at least 65
 * bytes came back (its first 65 copied). */
int signer_answers_key_from_signature(const signer_params *params, const unsigned char *signature, int length,
	unsigned char key[SM2_PUBLIC_KEY_LENGTH], int *usable);
int signer_public_key(const signer_params *params, unsigned char key[SM2_PUBLIC_KEY_LENGTH]);

/* Slots 5 and 7: a malloc'd NUL-terminated subject text, shorter than
 * SIGNER_SUBJECT_MAX, or null. Slot 5 gives its length; slot 7's text ends
 * in a NUL, and a length of 0 leaves the NUL to end it. */
char *signer_subject_from_signature(const signer_params *params, const unsigned char *signature, int length);
char *signer_subject(const signer_params *params);

#ifdef __cplusplus
}
#endif

#endif
