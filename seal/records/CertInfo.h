/* CertInfo: the certificate record that the seal library fills for its
 * callers (4,824 bytes, 32-bit little-endian layout). Callers pass it zeroed. */
#ifndef QEL_SEAL_CERT_INFO_H
#define QEL_SEAL_CERT_INFO_H

#include <stddef.h>

typedef struct CertInfo {
    char keySerial[20];             /* key serial number; key events only */
    unsigned char serialNumber[20]; /* serialNumber INTEGER content as stored */
    int serialNumberLength;
    char signatureAlgorithm[32]; /* dotted decimal OID, zero-terminated */
    char notBefore[24];          /* validity texts as stored, zero-terminated */
    char notAfter[24];
    char issuer[256]; /* "cn=..,ou=..,o=..,c=.." */
    int issuerLength;
    char subject[256]; /* "cn=..,o=..,c=.." */
    int subjectLength;
    unsigned char keyUsage[4]; /* BIT STRING content, right-aligned */
    int keyUsageLength;
    unsigned char publicKey[68];     /* 0x04 || X || Y */
    int publicKeyLength;             /* 65, or 0 without an SM2 point */
    unsigned char certificate[4096]; /* the whole certificate, DER */
    int certificateLength;
} CertInfo;

#ifdef __cplusplus
static_assert(sizeof(CertInfo) == 4824, "CertInfo layout");
static_assert(offsetof(CertInfo, serialNumberLength) == 40, "CertInfo layout");
static_assert(offsetof(CertInfo, issuer) == 124 && offsetof(CertInfo, issuerLength) == 380, "CertInfo layout");
static_assert(offsetof(CertInfo, keyUsage) == 644 && offsetof(CertInfo, publicKeyLength) == 720, "CertInfo layout");
static_assert(offsetof(CertInfo, certificate) == 724 && offsetof(CertInfo, certificateLength) == 4820,
              "CertInfo layout");
#else
_Static_assert(sizeof(CertInfo) == 4824, "CertInfo layout");
#endif

#endif
