// CASNSignature: a stored GM/T 0031 SES_Signature read over a caller's
// bytes. It verifies the signature with its seal and signer, and hands out
// the signer's CertInfo, the seal's identity and picture, the signature's
// form and its time stamp. Signatures are built by KeySignatureBuilder.
#ifndef QEL_SEAL_CASN_SIGNATURE_H
#define QEL_SEAL_CASN_SIGNATURE_H

#include "seal/der/CASN.h"
#include "seal/der/DerCursor.h"
#include "seal/records/CertInfo.h"
#include "seal/records/SealRecords.h"
#include "SealIdentity.h"

#include <cstdint>
#include <cstdio>

namespace qel::seal {

class CASNSignature : public CASN {
public:
    // DER bytes (isBinary), which must outlive the object, or their
    // hexadecimal text, decoded into a buffer of the object's own; a text of
    // odd length or with any other character leaves the object without bytes.
    CASNSignature(const unsigned char *bytes, size_t length, bool isBinary);

    // Full verification at the signature's own time (seal, maker and signer
    // certificates with their chains, certificate list, SM2 signature) with
    // the document's digest given, or computed over byte ranges of a file.
    // 1, or 0 with the reason in the error code.
    int VerifyHash(const unsigned char *digest, size_t digestLength);
    int VerifyFileRanges(const ByteRangeList *ranges, FILE *file);
    // What of VerifyHash needs no trust: the signed digest is digest and the
    // SM2 signature verifies with the key of the signer certificate the
    // signature carries; neither the seal nor any certificate is checked.
    int VerifyHashWithoutTrust(const unsigned char *digest, size_t digestLength);

    // Checks the seal at the signing time (its maker certificate with or
    // without the chain) and that it lists the signer's certificate, which is
    // not checked itself; keeps the signer's CertInfo and the seal's
    // identity and picture for the copies below.
    int VerifySealAndSigner(bool withoutChain);

    // Fills a zeroed record from the signer's certificate without checks.
    int ReadCertWithoutVerify(CertInfo &record);
    // The signed fields as stored, without checks: the signing time text
    // (zero-terminated, valid while the object lives), the digest, and the
    // seal's DER.
    int ReadFieldsWithoutVerify(const char *&time, Bytes &digest, Bytes &seal);
    // 1 when the algorithm element is a bare OID, 0 for an AlgorithmIdentifier.
    int ReadVersion(unsigned char &form);
    // The element after the signature value, if any: a null out asks for the
    // length; length is the capacity in and the time stamp's length out.
    int CopyTimeStamp(unsigned char *out, unsigned &length);

    int CopyCertInfo(CertInfo *record);
    int CopySealInfo(SealInfo *info);
    // With a data pointer, picture->length is the buffer's capacity: a
    // picture longer than that is not copied.
    int CopySealPicture(SealPicture *picture);

private:
    // SES_Signature (spanning the bytes), TBS_Sign (its fields too when
    // withFields), cert; the cursor is left after cert.
    int ReadSignature(bool withFields);
    int ParseTbsSign(Bytes content);
    int ReadAlgorithm();
    int ReadSignatureValue();
    template <class DigestCheck>
    int VerifyWith(DigestCheck &&checkDigest);
    int CheckSignerCertificate(unsigned char *publicKeyBlob);
    int CheckFileDigest(const unsigned char *publicKeyBlob, const ByteRangeList *ranges, FILE *file);
    int CheckSignatureAlgorithm();
    int VerifySignatureValue(const unsigned char *publicKeyBlob);

    DerCursor rest_;
    Bytes seal_;
    char time_[32] = {}; // timeInfo, zero-terminated
    Bytes dataHash_;
    Bytes certificate_;
    DerElement algorithm_;
    int algorithmForm_ = 0;
    Bytes signatureValue_;

    SealIdentity identity_;
    CertInfo certInfo_ = {};
};

} // namespace qel::seal

#endif
