/* Cartouche: reads what a stored seal signature (a GM/T 0031 SES_Signature)
 * carries, without any key and without checking it: the signer's
 * certificate, the seal's picture, and the signing time with the digest
 * that was signed; and whether the signature was made over a digest, as
 * far as that needs no trust. Judging the seal and the certificates
 * against the trust roots is the seal library's business. */
#ifndef QEL_CARTOUCHE_H
#define QEL_CARTOUCHE_H

#include "seal/records/CertInfo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CARTOUCHE_EXPORT __attribute__((visibility("default")))

enum { CARTOUCHE_TIME_SIZE = 24, CARTOUCHE_DIGEST_SIZE = 64, CARTOUCHE_NAME_SIZE = 256 };

/* The seal of a signature. The record, its buffer and its picture are
 * malloc'd and belong to the caller, who releases them with free(). */
typedef struct CartoucheSeal {
    unsigned char *buffer; /* reserved: null */
    char type[4];          /* picture type: three characters and a zero ("png", "ofd", ...) */
    unsigned char *picture;
    int length;
    char name[CARTOUCHE_NAME_SIZE]; /* the seal's name as stored, zero-terminated; empty when it does not fit */
    unsigned int width, height;     /* the seal's printed size in millimetres; 0 when not positive */
} CartoucheSeal;

typedef struct CartoucheSignInfo {
    char time[CARTOUCHE_TIME_SIZE]; /* signing time as stored, zero-terminated; empty when it does not fit */
    unsigned char digest[CARTOUCHE_DIGEST_SIZE];
    int digestLength; /* 0 when the digest does not fit */
} CartoucheSignInfo;

/* Fills the zeroed record from the signer's certificate: non-zero when the
 * signature carries a readable certificate. */
CARTOUCHE_EXPORT int GetCertFromSignature(const unsigned char *signature, int length, CertInfo *record);

/* *record = the seal's picture, name and size: non-zero when the signature
 * holds a seal with a picture; otherwise 0 and *record untouched. */
CARTOUCHE_EXPORT int GetSealFromSignature(const unsigned char *signature, int length, CartoucheSeal **record);

/* Fills the zeroed record with the signing time and the signed digest:
 * non-zero when the signature could be read. */
CARTOUCHE_EXPORT int GetSigInfoFromSignature(const unsigned char *signature, int length, CartoucheSignInfo *record);

/* Non-zero when the signature was made over the digest: the digest it
 * signed is that one and its SM2 value verifies with the key of the signer
 * certificate it carries. Nothing else is checked: not the seal, not a
 * certificate, not their trust; a signature that passes here and fails the
 * seal library's check matches the document but not the trust roots. */
CARTOUCHE_EXPORT int VerifySignatureOverDigest(const unsigned char *signature, int length, const unsigned char *digest,
                                               int digestLength);

#ifdef __cplusplus
}
#endif

#endif
