// CASNCertificate: an X.509 v3 certificate with an SM2 key. It checks the
// issuer-name rules, validity at one instant, key usage and the signature
// chain up to the trust-root files, and fills the CertInfo record.
#ifndef QEL_SEAL_CASN_CERTIFICATE_H
#define QEL_SEAL_CASN_CERTIFICATE_H

#include "seal/der/CASN.h"
#include "seal/der/DerCursor.h"
#include "seal/records/CertInfo.h"

#include <string>

namespace qel::seal {

class CASNCertificate : public CASN {
public:
    // Chooses the trust-root files: sender files for a signer's certificate,
    // user files for a seal maker's.
    enum class Role : unsigned char { Signer = 0, SealMaker = 1 };
    // Chooses the issuer-name rules and the signature check: root files are
    // self-signed, CA files signed by the root file, end entities by the CA
    // file. Callers check end entities; the others come from trust files.
    enum class Level : unsigned char { Root = 0, Ca = 1, EndEntity = 2 };

    // Refers to der, which must outlive the object.
    CASNCertificate(const unsigned char *der, size_t length, Role role, Level level);

    // The full check at a time text (empty or null: the object's reference
    // time); 1, or 0 with the reason in the error code.
    int Verify(const char *time) override;
    // The check without the signature chain; also prepares the verifier.
    virtual int CheckContents(const char *time);

    // Fills a zeroed record without checking; 1 when every element of the
    // certificate could be read. An item too long for its field is left
    // empty. The key it locates serves PublicKeyBlob.
    int FillCertInfo(CertInfo &record);

    // The 132-byte ECCPUBLICKEYBLOB of the key that a check or FillCertInfo
    // located; 0 when there is none.
    int PublicKeyBlob(unsigned char *blob) const;

    // The value of the subject's last O attribute, located by a check.
    Bytes GetOrganization() const { return organization_; }

    // Replaces the issuer group ("BJCA", "YHCA") by a non-empty text.
    void SetGroup(const std::string &group);

private:
    // Steps shared by Verify and CheckContents: structure and TBSCertificate.
    int Parse(const char *time, Bytes &signatureValue);
    int CheckTbsCertificate(Bytes content, const char *time);
    int CheckIssuerName(Bytes issuer);
    void CheckIssuerAttribute(int type, Bytes value);
    int CheckValidity(Bytes validity, const char *time);
    int ReadSubjectOrganization(Bytes subject);
    int CheckKeyUsage(Bytes extensions);
    int VerifySelfSigned(Bytes signatureValue);
    int VerifyWithTrustFile(Bytes signatureValue, const char *time);

    Role role_;
    Level level_;
    std::string group_;
    Bytes publicKey_; // X || Y
    Bytes organization_;
};

} // namespace qel::seal

#endif
