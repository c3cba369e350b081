/* The record into which the document cores decode a certificate of a
 * PKCS#7 signature. No pointers: the layout is the same everywhere. */
#ifndef QEL_PKCS7_CERT_INFO_H
#define QEL_PKCS7_CERT_INFO_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pkcs7_cert_info
{
	int version; /* as displayed: 1 for v1, 3 for v3 */
	unsigned char serial[20];
	int serial_length;
	char sig_alg[32];    /* "1.2.840.113549.1.1.5" for SHA-1 with RSA, else untouched */
	char not_before[24]; /* ASN.1 time text, not terminated at 24 bytes */
	char not_after[24];
	char issuer[256]; /* one-line form, bytes above 127 as "\x" escapes */
	int issuer_length;
	char subject[256]; /* one-line form with the escapes turned back into bytes */
	int subject_length;
	char reserved[8];
	unsigned char public_key[512];
	int public_key_length;
	unsigned char signature[4096];
	int signature_length;
} pkcs7_cert_info;

#ifdef __cplusplus
}
#endif

#endif
