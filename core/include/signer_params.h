/* The signing block a caller hands to the document cores, and the records in
 * which the cores report signatures. Layouts are fixed: records without
 * pointers keep their exact sizes and offsets; signer_params keeps its field
 * order and array sizes with native pointers. */
#ifndef QEL_SIGNER_PARAMS_H
#define QEL_SIGNER_PARAMS_H

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	SIGNER_KEY_SERIAL_SIZE = 40,
	SIGNER_PIN_SIZE = 20,
	SIGNER_USAGE_SIZE = 256,
	SM2_PUBLIC_KEY_LENGTH = 65, /* 0x04 || X || Y */
	SIGNER_SUBJECT_MAX = 8192,
};

/* The method of SM2 seal signatures, signed and verified through a
 * signer_params, and the usage text every caller puts in the block. */
#define SIGNER_METHOD_SM2SM3 "SM2SM3-QEL"
#define SIGNER_USAGE_ALL_FILE "All_File"

/* What dllVelinMCanDoSign and VelinDllCanDoSign answer for a document that
 * takes no seal: a signature in it forbids further ones
 * (SIGNING_FORBIDDEN), or a part it declares for showing is missing: a
 * part of an OFD package, a PDF page its page tree counts but does not
 * reach (SIGNING_INCOMPLETE). */
enum
{
	SIGNING_FORBIDDEN = -2,
	SIGNING_INCOMPLETE = -3
};

/* The cores call the slots inside MuPDF's error frames, which C++ cannot
 * unwind: a slot returns its failure, and never throws or jumps out. */

/* Slot 1: non-zero when the certificate inside the signature is acceptable. */
typedef int (*signer_check_certificate_fn)(void *user_data, const unsigned char *signature, int signature_length);
/* Slot 2: with digest and out signature null, only *signature_length is set
 * (dry run); otherwise *signature receives a malloc'd signature. */
typedef int (*signer_sign_digest_fn)(void *user_data, const char *key_serial, const char *pin,
	const unsigned char *digest, int digest_length, const char *text, unsigned char **signature, int *signature_length);
/* Slot 3: non-zero when the signature is valid over the digest. */
typedef int (*signer_verify_digest_fn)(void *user_data, const char *key_serial, const unsigned char *digest,
	int digest_length, const unsigned char *signature, int signature_length);
/* Slot 4: malloc'd key of the certificate inside the signature. */
typedef int (*signer_key_from_signature_fn)(void *user_data, const unsigned char *signature, int signature_length,
	unsigned char **key, int *key_length);
/* Slot 5: malloc'd subject text of the signer, not necessarily NUL-terminated. */
typedef int (*signer_subject_from_signature_fn)(void *user_data, const unsigned char *signature, int signature_length,
	char **subject, int *subject_length);
/* Slot 6: malloc'd key of the signing key named by key_serial. */
typedef int (*signer_key_fn)(void *user_data, const char *key_serial, unsigned char **key, int *key_length);
/* Slot 7: malloc'd NUL-terminated subject ("cn=...,o=...,c=...") of the signing key. */
typedef int (*signer_subject_fn)(void *user_data, const char *key_serial, char **subject, int *subject_length);

typedef struct signer_params
{
	void *user_data;
	char key_serial[SIGNER_KEY_SERIAL_SIZE];
	char pin[SIGNER_PIN_SIZE];
	char usage[SIGNER_USAGE_SIZE];
	signer_check_certificate_fn check_certificate;
	signer_sign_digest_fn sign_digest;
	signer_verify_digest_fn verify_digest;
	signer_key_from_signature_fn key_from_signature;
	signer_subject_from_signature_fn subject_from_signature;
	signer_key_fn signer_key;
	signer_subject_fn signer_subject;
} signer_params;

/* Four floats in the page space the operation names. */
typedef struct velinm_rect
{
	float x0, y0, x1, y1;
} velinm_rect;

/* Check results: 0 okay, 1 no signatures, 2 no certificate, 3 digest failure,
 * 4 self-signed, 5 self-signed in chain, 6 not trusted, 7 unknown. */
typedef struct verify_result
{
	char cn[256];
	char m[32];
	char reserved1[8];
	char reason[256];
	char location[256];
	int cert_result;
	int digest_result;
	int changed;
} verify_result;

typedef struct sign_info
{
	char reserved0[8];
	char name[256];
	int page;
	velinm_rect rect;
	velinm_rect pixel_rect;
	char reserved1[8];
	verify_result verify;
} sign_info;

/* One image stamp of a PDF page. */
typedef struct image_info
{
	int page; /* 0-based */
	char name[256];
	velinm_rect rect;       /* /Rect in default user space */
	velinm_rect pixel_rect; /* in pixels of a 72-dpi page image */
} image_info;

#ifdef __cplusplus
}
#endif

#endif
