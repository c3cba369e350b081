// CASNESeal: a GM/T 0031 SES_Seal. It checks the maker's signature over the
// seal information, the maker's certificate and the validity window, hands
// out the seal's type, name and picture, and matches a signer's certificate
// against the seal's certificate list.
#ifndef QEL_SEAL_CASN_ESEAL_H
#define QEL_SEAL_CASN_ESEAL_H

#include "seal/der/CASN.h"
#include "seal/der/DerCursor.h"

namespace qel::seal {

// The seal picture as found in the seal's bytes.
struct SealPictureRef {
    char type[4] = {}; // 3 characters and a terminating zero
    Bytes data;
    int width = 0;
    int height = 0;
};

class CASNESeal : public CASN {
public:
    // Refers to the seal's bytes, which must outlive the object.
    CASNESeal(const unsigned char *bytes, size_t length);

    using CASN::Verify;
    // Parses the seal and checks the maker's signature and certificate and
    // the validity window at a time text (empty or null: the object's
    // reference time). withoutChain checks the maker's certificate without
    // its trust chain. 1, or 0 with the reason in the error code.
    int Verify(bool withoutChain, const char *time);
    // Parses the seal without any check: for showing what a document holds.
    // 1, or 0 with the reason in the error code.
    int Parse();

    // After a successful check or parse: 1 and the picture when it has data.
    int GetPicture(SealPictureRef &out) const;
    // After a successful check or parse: the first byte of the property type (0-255)
    // and the raw name bytes.
    int SealType() const { return sealType_; }
    Bytes Name() const { return name_; }

    // After a successful check: 1 when certificate is one of the whole
    // certificates of the seal's list. A list of digests matches nothing.
    int MatchCertInList(Bytes certificate);

private:
    int ParseSealInfo(Bytes content);
    int ParseHeader(Bytes content);
    int ParseProperty(Bytes content);
    int ParsePicture(Bytes content);
    int VerifySealSignature(bool withoutChain, const char *time);
    int VerifyMakerCertificate(const char *time, unsigned char *publicKeyBlob);
    bool InsideValidityWindow(const char *time) const;

    Bytes makerCertificate_;
    Bytes signedValue_;
    Bytes validStart_;
    Bytes validEnd_;
    int sealType_ = 0;
    Bytes name_;
    SealPictureRef picture_;
    Bytes certList_; // certListType and certList elements together
};

} // namespace qel::seal

#endif
