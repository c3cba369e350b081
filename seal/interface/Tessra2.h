/* Tessra2: the seal library's exported interface. The USB keys present are
 * reported through a key callback and named by their serial numbers; seal
 * signatures are built on them and verified without them. Functions return 1
 * for success and 0 for failure unless stated; the reason is read with
 * GetErrCode. Variable-length outputs take two calls: a null buffer asks for
 * the length. */
#ifndef QEL_TESSRA2_H
#define QEL_TESSRA2_H

#include "CertInfo.h"
#include "SealRecords.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QEL_BUILDING_TESSRA2)
#define TESSRA_API __attribute__((visibility("default")))
#else
#define TESSRA_API
#endif

/* record: a CertInfo valid during the call; event 1: key found or plugged in,
 * 0: key pulled out (the record holds only its serial number). */
typedef void (*TessraKeyCallback)(CertInfo *record, int event, void *user);

/* The handle of the digest functions. */
typedef struct DigestHashCtx {
    int tag;    /* 12 */
    int subtag; /* 2 */
    void *key;  /* the library's object that owns the running digest */
} DigestHashCtx;

TESSRA_API int InitTessraCtx(TessraKeyCallback callback, const char *callerId, void *user);
TESSRA_API void DeInitTessraCtx(void);
TESSRA_API int SetSupportMultiUkey(int flag);

TESSRA_API int IsNeedInputPassword(const char *keySerial);
TESSRA_API int SetKeyPassword(const char *pin, const char *keySerial);
/* picture->length: with picture->data, the buffer's capacity. */
TESSRA_API int GetSealPicture(SealPicture *picture, const char *keySerial);
TESSRA_API int GetSealInfo(SealInfo *info, const char *keySerial);
TESSRA_API int GetOrganizationName(char *buffer, int *length, const char *keySerial);
/* *outSig stays the library's: valid until the next signing call on the key,
 * SetKeyPassword or ModifyPin for it, the key being plugged in again after
 * its removal, or DeInitTessraCtx. */
TESSRA_API int GetSignatureFromHash(int interactive, int displayLength, const unsigned char *displayText,
                                    const unsigned char *hash, int hashLength, const char *propertyInfo, char **outSig,
                                    int *outLength, const char *keySerial);
TESSRA_API int GetSignature(int interactive, int displayLength, const unsigned char *displayText,
                            const ByteRangeList *ranges, FILE *file, char **outSig, int *outLength,
                            const char *keySerial);
TESSRA_API int ModifyPin(const char *oldPin, const char *newPin, const char *keySerial);

/* Signatures as DER bytes (isBinary 1) or as hexadecimal text (0). */
TESSRA_API int VerifySignFromHash(const char *sig, int sigLength, const unsigned char *hash, int hashLength,
                                  int isBinary);
TESSRA_API int VerifySign(const char *sig, int sigLength, const ByteRangeList *ranges, FILE *file, int isBinary);
TESSRA_API int VerifyCertInSignature(const char *sig, int sigLength, int isBinary, CertInfo *outCert,
                                     SealInfo *outSeal);
TESSRA_API int VerifyCertInSignatureIgnoreIssurer(const char *sig, int sigLength, int isBinary, CertInfo *outCert,
                                                  SealInfo *outSeal, SealPicture *outPicture);
TESSRA_API int GetCertFromSignatureWithoutVerify(const char *sig, int sigLength, int isBinary, CertInfo *out);
TESSRA_API int GetSignatureTimeStamp(const char *sig, int sigLength, int isBinary, void *out, unsigned *length);
TESSRA_API int GetSignatureVersion(const char *sig, int sigLength, int isBinary, char *out);
TESSRA_API int TSR_ParseCertFromBin(const unsigned char *der, int length, CertInfo *out);

TESSRA_API int DigestHashInit(const unsigned char *eccPublicKeyBlob, int blobLength, const char *id, int idLength,
                              DigestHashCtx **out);
TESSRA_API int DigestHashUpdate(const unsigned char *data, int length, DigestHashCtx *handle);
/* Frees the handle whatever the outcome. */
TESSRA_API int DigestHashFinal(unsigned char *out, unsigned *length, DigestHashCtx *handle);

TESSRA_API unsigned GetErrCode(void);
TESSRA_API int GetTessraVersion(char *buffer, unsigned *length);
TESSRA_API void HashTest(unsigned char *digestOut, unsigned char *data, unsigned long dataLength,
                         const char *keySerial);

#ifdef __cplusplus
}
#endif

#endif
