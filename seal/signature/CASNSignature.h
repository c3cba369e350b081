// CASNSignature: a GM/T 0031 SES_Signature. Made over a caller's bytes it
// verifies the signature with its seal and signer, and hands out the
// signer's CertInfo, the seal's identity and picture, the signature's form
// and its time stamp. Made for a key (key-backed), it loads and checks the
// key's seal and signing certificate and builds signatures signed on the key.
#ifndef QEL_SEAL_CASN_SIGNATURE_H
#define QEL_SEAL_CASN_SIGNATURE_H

#include "der/CASN.h"
#include "der/DerCursor.h"
#include "der/DerBuilder.h"
#include "keys/KeyBuffers.h"
#include "keys/KeyAccess.h"
#include "records/CertInfo.h"
#include "records/SealRecords.h"
#include "seal/CASNESeal.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace seal {

class CASNSignature : public CASN {
public:
    // DER bytes (isBinary), which must outlive the object, or their
    // hexadecimal text, decoded into a buffer of the object's own; a text of
    // odd length or with any other character leaves the object without bytes.
    CASNSignature(const unsigned char* bytes, size_t length, bool isBinary);
    // A key's object: works on the key through command and keeps the key's
    // seal and certificate in buffers that the key's owner gives it.
    explicit CASNSignature(std::shared_ptr<KeyAccess> command);

    void SetKeyBuffers(KeyBuffers* buffers) { buffers_ = buffers; }
    bool IsLoaded() const { return loaded_; }

    // Reads the key's seal and signing certificate with the PIN into the key
    // buffers and checks them now: the seal with its maker's chain, the
    // certificate with its chain, and that the seal lists the certificate.
    int LoadFromKey(const char* pin);
    // LoadFromKey for a key's object, VerifyFileRanges for any other.
    int Load(const char* pin, const ByteRangeList* ranges, FILE* file);
    // VerifyHash, which a key's object refuses.
    int VerifyHashEntry(const unsigned char* digest, size_t digestLength);

    // Builds an SES_Signature (version 4) over a 32-byte digest, signed on the
    // key with the PIN after the seal and certificate are checked again and
    // the PIN proved; interactive signing shows display on the key first. A
    // null digest asks for the size the signature will need (outLength, at
    // least the signature's length). out is the object's buffer, valid until
    // the next build or the object's end. 1, or 0 with the reason.
    int BuildFromHash(bool interactive, uint32_t displayLength, const unsigned char* display, const char* pin,
                      const unsigned char* digest, const char* property, const unsigned char*& out,
                      int& outLength);
    // The same over the digest that the key computes of byte ranges of an
    // open file, with the property "All_File"; no ranges or no file asks for
    // the size.
    int BuildFromFileRanges(bool interactive, uint32_t displayLength, const unsigned char* display,
                            const char* pin, const ByteRangeList* ranges, FILE* file, const unsigned char*& out,
                            int& outLength);

    // Full verification at the signature's own time (seal, maker and signer
    // certificates with their chains, certificate list, SM2 signature) with
    // the document's digest given, or computed over byte ranges of a file.
    // 1, or 0 with the reason in the error code.
    int VerifyHash(const unsigned char* digest, size_t digestLength);
    int VerifyFileRanges(const ByteRangeList* ranges, FILE* file);
    // What of VerifyHash needs no trust: the signed digest is digest and the
    // SM2 signature verifies with the key of the signer certificate the
    // signature carries; neither the seal nor any certificate is checked.
    int VerifyHashWithoutTrust(const unsigned char* digest, size_t digestLength);

    // Checks the seal at the signing time (its maker certificate with or
    // without the chain) and that it lists the signer's certificate, which is
    // not checked itself; keeps the signer's CertInfo and the seal's
    // identity and picture for the copies below.
    int VerifySealAndSigner(bool withoutChain);

    // Fills a zeroed record from the signer's certificate without checks.
    int ReadCertWithoutVerify(CertInfo& record);
    // The signed fields as stored, without checks: the signing time text
    // (zero-terminated, valid while the object lives), the digest, and the
    // seal's DER.
    int ReadFieldsWithoutVerify(const char*& time, Bytes& digest, Bytes& seal);
    // 1 when the algorithm element is a bare OID, 0 for an AlgorithmIdentifier.
    int ReadVersion(unsigned char& form);
    // The element after the signature value, if any: a null out asks for the
    // length; length is the capacity in and the time stamp's length out.
    int CopyTimeStamp(unsigned char* out, unsigned& length);

    int CopyCertInfo(CertInfo* record);
    int CopySealInfo(SealInfo* info);
    // With a data pointer, picture->length is the buffer's capacity: a
    // picture longer than that is not copied.
    int CopySealPicture(SealPicture* picture);
    // The signer certificate's subject O value: a null buffer asks for the
    // length; length is the capacity in and the value's length out.
    int CopyOrganizationName(char* buffer, int& length);

private:
    // SES_Signature (spanning the bytes), TBS_Sign (its fields too when
    // withFields), cert; the cursor is left after cert.
    int ReadSignature(bool withFields);
    int ParseTbsSign(Bytes content);
    int ReadAlgorithm();
    int ReadSignatureValue();
    template <class DigestCheck>
    int VerifyWith(DigestCheck&& checkDigest);
    int CheckSignerCertificate(unsigned char* publicKeyBlob);
    int CheckFileDigest(const unsigned char* publicKeyBlob, const ByteRangeList* ranges, FILE* file);
    int CheckSignatureAlgorithm();
    int VerifySignatureValue(const unsigned char* publicKeyBlob);
    // A failed key command: its code, and its text except for the PIN codes.
    int KeyFailure(uint32_t code, const std::string& text);
    int ReadKeyPublicKey(const char* pin, unsigned char* publicKeyBlob);
    // Starts the builder afresh with the outer SEQUENCE left open, and in it
    // TBS_Sign (version, eseal, timeInfo now, dataHash, propertyInfo), whose
    // bytes are [tbsStart, tbsEnd) of the builder, then cert and
    // signatureAlgorithm.
    bool AddUnsignedPart(const unsigned char* digest, const char* property, size_t& tbsStart, size_t& tbsEnd);

    std::shared_ptr<KeyAccess> command_;
    bool keyBacked_ = false;
    bool loaded_ = false;
    KeyBuffers* buffers_ = nullptr;
    DerBuilder builder_; // the last signature built
    Bytes organization_;

    DerCursor rest_;
    Bytes seal_;
    char time_[32] = {}; // timeInfo, zero-terminated
    Bytes dataHash_;
    Bytes certificate_;
    DerElement algorithm_;
    int algorithmForm_ = 0;
    Bytes signatureValue_;

    int sealType_ = 0;
    Bytes sealName_;
    SealPictureRef picture_;
    CertInfo certInfo_ = {};
};

} // namespace seal

#endif
