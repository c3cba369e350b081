// The seal test kit: SM2 certificates following the issuer rules, trust
// folders, SES_Seal and SES_Signature structures, all made here with the
// kit's DER builder and OpenSSL's SM2 (the default identifier).
#pragma once

#include "KitDer.h"
#include "tests/support/sm2_key.h"
#include "tests/support/temp_dir.h"

#include <optional>
#include <string>
#include <vector>

namespace qel::kit {

using qel::test::Sm2Key;

inline constexpr const char *kYhcaOrganization = "Shandong Cloud Security Certification Authority Ltd.";
// Key usage extension values (the BIT STRING element).
inline const Bytes kDigitalSignature = {0x03, 0x02, 0x07, 0x80};
inline const Bytes kCertSigning = {0x03, 0x02, 0x01, 0x06}; // keyCertSign, cRLSign

// An attribute of a Name: type "CN", "O", "OU", "C", "L" or a dotted OID.
struct Attribute {
    std::string type;
    std::string value;
    unsigned char stringTag = tag::Utf8;
};
using Name = std::vector<Attribute>;

struct CertSpec {
    Bytes serial = {0x01, 0x42};
    Name issuer;
    Name subject = {{"C", "CN", tag::Printable}, {"O", "Test Org"}, {"CN", "Test Signer"}};
    std::string notBefore = "20200101000000Z";
    std::string notAfter = "20400101000000Z";
    std::optional<Bytes> keyUsage = kDigitalSignature; // the extnValue content; none: no extension
    bool critical = true;
    std::optional<Bytes> subjectPublicKeyInfo; // replaces the SM2 key's
    std::optional<Bytes> signatureValue;       // replaces the BIT STRING's content after signing
    Bytes extraExtension;                      // appended to the extensions
};

// A certificate of key signed by signer.
Bytes MakeCertificate(const CertSpec &spec, const Sm2Key &key, const Sm2Key &signer);

// The BIT STRING content 0x00 || DER SM2 signature of message, by key.
Bytes SignValue(const Sm2Key &key, const Bytes &message);

enum class Group { Bjca, Yhca };
enum class Role { Signer, SealMaker };

// A root file and a CA file of one group; issues end-entity certificates.
class TrustChain {
public:
    explicit TrustChain(Group group = Group::Bjca, std::string notBefore = "20000101000000Z",
                        std::string notAfter = "20600101000000Z");

    // The CA's name, as the issuer of the certificates it issues.
    const Name &CaName() const { return caName_; }
    Bytes Issue(CertSpec spec, const Sm2Key &key) const;

    // Writes the CA and root files of this group and role into folder.
    void Install(const std::string &folder, Role role) const;
    static std::string CaFileName(Group group, Role role);
    static std::string RootFileName(Group group, Role role);

    Group group;
    Sm2Key rootKey, caKey;
    Bytes root, ca;

private:
    Name caName_;
};

struct SealSpec {
    Bytes id = Raw("ES");
    Bytes esId = Raw("ES-0001");
    Bytes type = {0x01}; // INTEGER contents
    std::string name = "测试专用章";
    Bytes certListType = {0x01};
    std::vector<Bytes> certList;
    std::string createDate = "20200101000000Z";
    std::string validStart = "20200101000000Z";
    std::string validEnd = "20400101000000Z";
    Bytes pictureType = Raw("png");
    Bytes pictureData = Raw("\x89PNG picture bytes");
    Bytes width = {0x01, 0x2C};
    Bytes height = {0x00, 0xC8};
    enum class Ext { None, Full, NoCritical } extDatas = Ext::None;
    std::optional<Bytes> signedValue; // replaces the maker's signature
};

Bytes MakeSeal(const SealSpec &spec, const Bytes &makerCertificate, const Sm2Key &makerKey);

// A seal picture that documents can show: a red ring around a red star on
// white, size x size pixels, as PNG stating the resolution (dots per inch;
// 0: none).
Bytes SealPicturePng(int size = 240, int resolution = 0);
// The spec with that picture and a real seal's size, millimetres wide and
// high (a round seal of 40 mm unless told otherwise); the picture states the
// resolution at which it is that size.
SealSpec WithSealPicture(SealSpec spec, int size = 240, int millimetres = 40);

struct SignatureSpec {
    Bytes seal;
    std::string timeInfo = "20240615120000Z";
    Bytes dataHash = Bytes(32, 0x5A);
    std::string property = "All_File";
    Bytes signerCertificate;
    bool sequenceAlgorithm = false;      // AlgorithmIdentifier instead of a bare OID
    std::optional<Bytes> algorithm;      // replaces the algorithm element
    std::optional<Bytes> signatureValue; // replaces the signature's BIT STRING content
    std::optional<Bytes> timeStamp;      // content of a trailing BIT STRING
};

// The TBS_Sign of a spec, and the whole signature signed by key.
Bytes MakeTbsSign(const SignatureSpec &spec);
Bytes MakeSignature(const SignatureSpec &spec, const Sm2Key &signerKey);

// Everything one verification needs: sender and user chains of the BJCA
// group installed in a private trust folder that the library is pointed at,
// a seal maker and a signer certificate, a seal listing the signer.
class SealWorld {
public:
    SealWorld();
    // The trust files written into that folder instead, which stays.
    explicit SealWorld(std::string trustFolder);
    ~SealWorld();
    SealWorld(const SealWorld &) = delete;
    SealWorld &operator=(const SealWorld &) = delete;

    const std::string &TrustFolder() const { return trustFolder_; }
    SealSpec DefaultSealSpec() const;
    Bytes Seal(const SealSpec &spec) const { return MakeSeal(spec, makerCert, makerKey); }
    SignatureSpec DefaultSignatureSpec() const;
    Bytes Signature(const SignatureSpec &spec) const { return MakeSignature(spec, signerKey); }

    qel::test::TempDir dir;
    TrustChain sender, user;
    Sm2Key makerKey, signerKey;
    Bytes makerCert, signerCert;

private:
    void Install();

    std::string trustFolder_;
};

} // namespace qel::kit
