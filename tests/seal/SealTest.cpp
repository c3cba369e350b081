/*
 * Tests of CASNESeal against seals that the kit's SealWorld builds from a SealSpec, which is
 * usually the default spec with one field changed. Each check makes a new CASNESeal over the
 * bytes, calls Verify with a without-chain flag and a time text, and then reads ErrorCode and
 * ErrorText. Verify runs before any accessor or MatchCertInList call. gtest creates a new fixture
 * for each TEST_F, so every test starts with its own world_ of keys, certificates and trust
 * folder. The cases cover structure rules, the validity window, the maker's signature and
 * certificate, remembered signatures, trust files and certificate lists.
 */
#include "seal/seal/CASNESeal.h"
#include "seal/errors/ErrorCodes.h"

#include "keys/nimbre/Nimbre.h"
#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using qel::kit::Bytes;
using qel::kit::SealSpec;
using qel::seal::CASNESeal;

// The fixed verification time is a 15-character GeneralizedTime, so the window cases can sit
// exactly on it or one second to either side.
constexpr const char *kNow = "20240615120000Z";

// ok is Verify's result (1 or 0 in these tests), code is 0 on success, and text is empty on
// success, as the window cases expect.
struct Result {
    int ok;
    uint32_t code;
    std::string text;
};

// A fresh CASNESeal is built on every call, so anything carried from one Check to the next is kept
// outside the object. An empty time text makes Verify use the object's own current time.
Result Check(const Bytes &bytes, bool withoutChain = false, const char *time = kNow)
{
    CASNESeal seal(bytes.data(), bytes.size());
    const int ok = seal.Verify(withoutChain, time);
    return {ok, seal.ErrorCode(), seal.ErrorText()};
}

class SealTest : public ::testing::Test {
protected:
    qel::kit::SealWorld world_;
};

TEST_F(SealTest, AGoodSealHandsOutItsIdentityAndPicture)
{
    // With the default spec the seal should verify and expose the spec's name, type and picture
    // unchanged.
    const Bytes bytes = world_.Seal(world_.DefaultSealSpec());
    CASNESeal seal(bytes.data(), bytes.size());
    ASSERT_EQ(seal.Verify(false, kNow), 1) << seal.ErrorText();
    EXPECT_EQ(seal.ErrorCode(), 0u);
    EXPECT_EQ(seal.SealType(), 1);
    // Name gives a byte range, so it is copied into a std::string to compare with the UTF-8
    // literal.
    EXPECT_EQ(std::string(seal.Name().begin(), seal.Name().end()), "测试专用章");
    qel::seal::SealPictureRef picture;
    // GetPicture fills a reference whose data must equal the spec's picture bytes, with the
    // default 300 by 200 size.
    ASSERT_EQ(seal.GetPicture(picture), 1);
    EXPECT_STREQ(picture.type, "png");
    EXPECT_EQ(Bytes(picture.data.begin(), picture.data.end()), world_.DefaultSealSpec().pictureData);
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(picture.height, 200);

    // An empty time must still pass, because the default window contains the present moment as
    // well as kNow.
    EXPECT_EQ(Check(bytes, false, "").ok, 1) << "at the object's own current time";
}

TEST_F(SealTest, StructureRules)
{
    const struct {
        const char *name;
        void (*edit)(SealSpec &);
        uint32_t code; // 0: the seal verifies
    } cases[] = {
        {"ID of three characters beginning with ES", [](SealSpec &s) { s.id = qel::kit::Raw("ESX"); }, 0},
        {"ID of one character", [](SealSpec &s) { s.id = qel::kit::Raw("E"); }, qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"ID not beginning with ES", [](SealSpec &s) { s.id = qel::kit::Raw("SE"); },
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"extDatas with a full ExtData", [](SealSpec &s) { s.extDatas = SealSpec::Ext::Full; }, 0},
        {"ExtData without critical", [](SealSpec &s) { s.extDatas = SealSpec::Ext::NoCritical; },
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"picture type of three characters", [](SealSpec &s) { s.pictureType = qel::kit::Raw("ofd"); }, 0},
        {"picture type of four characters", [](SealSpec &s) { s.pictureType = qel::kit::Raw("jpeg"); },
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"width of one byte", [](SealSpec &s) { s.width = {0x7F}; }, 0},
        {"width of three bytes",
         [](SealSpec &s) {
             // 300 written in three bytes with a leading zero is refused, even though its value
             // equals the default width, so the rule is on the encoded length.
             s.width = {0x00, 0x01, 0x2C};
         },
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"height of no bytes", [](SealSpec &s) { s.height = {}; }, qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"signed value of 65 bytes", [](SealSpec &s) { s.signedValue = Bytes(65, 0x11); },
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"signed value that is no SEQUENCE", [](SealSpec &s) { s.signedValue = Bytes(80, 0x11); },
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
    };
    // Each case edits a fresh copy of the default spec, so each case carries only its own change.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SealSpec spec = world_.DefaultSealSpec();
        c.edit(spec);
        const Result r = Check(world_.Seal(spec));
        // ok is compared to a bool: a case with code 0 must give 1, and any other code must give
        // 0.
        EXPECT_EQ(r.ok, c.code == 0);
        EXPECT_EQ(r.code, c.code);
    }
}

TEST_F(SealTest, ValidityWindowBoundsAreExclusive)
{
    const struct {
        const char *name;
        std::string start, end;
        int ok;
    } cases[] = {
        {"a second after the start", "20240615115959Z", "20300101000000Z", 1},
        {"at the start", kNow, "20300101000000Z", 0},
        {"a second before the end", "20200101000000Z", "20240615120001Z", 1},
        {"at the end", "20200101000000Z", kNow, 0},
        {"UTCTime window", "200101000000Z", "300101000000Z", 1},
        {"UTCTime start, GeneralizedTime end", "200101000000Z", "20300101000000Z", 0},
        {"texts of twelve characters", "200101000000", "300101000000", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SealSpec spec = world_.DefaultSealSpec();
        spec.validStart = c.start;
        spec.validEnd = c.end;
        const Result r = Check(world_.Seal(spec));
        EXPECT_EQ(r.ok, c.ok);
        // Every failing case, including the malformed texts, reports the expired-seal code and its
        // fixed text.
        EXPECT_EQ(r.code, c.ok ? 0u : qel::seal::CONFIRM_TIMEOUT_OR_SEAL_EXPIRED);
        EXPECT_EQ(r.text, c.ok ? "" : "电子印章过期");
    }
}

TEST_F(SealTest, TheMakersSignatureAndCertificateMustHold)
{
    SealSpec spec = world_.DefaultSealSpec();
    qel::kit::Sm2Key stranger;
    // The seal names the real maker certificate but is signed by an unrelated key, so only the
    // signature check can fail.
    Result r = Check(qel::kit::MakeSeal(spec, world_.makerCert, stranger));
    EXPECT_EQ(r.code, NIMBRE_VERIFY_FAILED);
    EXPECT_EQ(r.text, "签名验证失败");

    qel::kit::CertSpec expired;
    // notAfter lies before kNow, so the seal's own signature is good and the certificate's expiry
    // is what fails.
    expired.notAfter = "20230101000000Z";
    r = Check(qel::kit::MakeSeal(spec, world_.user.Issue(expired, world_.makerKey), world_.makerKey));
    EXPECT_EQ(r.code, qel::seal::CERT_EXPIRED);
    EXPECT_EQ(r.text, "证书已过期");

    // A maker certificate under the sender chain is checked against the user files.
    r = Check(qel::kit::MakeSeal(spec, world_.sender.Issue({}, world_.makerKey), world_.makerKey));
    // The chain cannot be completed from the user files, and this shows up as a failed
    // verification rather than as a separate chain code.
    EXPECT_EQ(r.code, NIMBRE_VERIFY_FAILED);
}

// A seal's signature, once verified, is remembered by every byte it
// depends on: the same seal with its signature changed is checked anew.
TEST_F(SealTest, ARememberedSealVouchesForNoOther)
{
    const Bytes good = world_.Seal(world_.DefaultSealSpec());
    // The second Check of the same bytes goes through the remembered verification and must still
    // give 1.
    ASSERT_EQ(Check(good).ok, 1);
    ASSERT_EQ(Check(good).ok, 1);
    Bytes changed = good;
    changed.back() ^= 0x01; // the signature's s
    const Result r = Check(changed);
    // Flipping one bit of s gives a different byte string, so the remembered result does not apply
    // and a fresh check fails.
    EXPECT_EQ(r.code, NIMBRE_VERIFY_FAILED);
    EXPECT_EQ(r.text, "签名验证失败");
}

TEST_F(SealTest, WithoutTheChainNoTrustFileIsRead)
{
    const Bytes bytes = world_.Seal(world_.DefaultSealSpec());
    // Only the user CA root is deleted, and this is the file the maker certificate's chain is
    // checked against.
    std::filesystem::remove(world_.TrustFolder() + "/userCaRoot.cer");
    // With withoutChain set, verification still passes without the deleted file.
    EXPECT_EQ(Check(bytes, true).ok, 1);
    const Result r = Check(bytes, false);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.code, qel::seal::TRUST_ROOT_MISSING);
}

// A maker certificate that breaks an issuer rule and then fails a check
// that has no code of its own must not lend its key to a forged seal.
TEST_F(SealTest, AFailedMakerCertificateNeverVerifiesASeal)
{
    qel::kit::Sm2Key forger;
    qel::kit::CertSpec base;
    // The forger issues its own certificate, signed and keyed with the same forger key that later
    // signs the seal.
    base.issuer = {{"O", "BJCA"}, {"CN", "Forged CA"}};
    base.subject = {{"O", "Seal Maker"}};
    qel::kit::CertSpec noKeyUsage = base;
    noKeyUsage.keyUsage.reset();
    qel::kit::CertSpec undecodable = base;
    // The first byte is the BIT STRING's unused-bits byte. Each INTEGER's content starts with 0x80
    // and has no leading zero, so in DER both numbers read as negative and cannot form a valid
    // signature value.
    undecodable.signatureValue =
        qel::kit::Cat({{0x00}, qel::kit::Seq({qel::kit::Int(Bytes(32, 0x80)), qel::kit::Int(Bytes(32, 0x11))})});

    for (const qel::kit::CertSpec *spec : {&noKeyUsage, &undecodable}) {
        SCOPED_TRACE(spec == &noKeyUsage ? "without key usage" : "signature value that does not decode");
        const Bytes maker = qel::kit::MakeCertificate(*spec, forger, forger);
        const Result r = Check(qel::kit::MakeSeal(world_.DefaultSealSpec(), maker, forger));
        EXPECT_EQ(r.ok, 0);
        // Both certificates fail with the bad-data code and the forged seal is refused, even
        // though its signature matches the certificate's key.
        EXPECT_EQ(r.code, qel::seal::NO_DISPLAY_OR_BAD_DATA);
    }
}

TEST_F(SealTest, CertificateListMatching)
{
    qel::kit::Sm2Key a, b;
    // Two more certificates from the sender CA place the signer certificate in the middle of a
    // three-entry list.
    const Bytes first = world_.sender.Issue({}, a), third = world_.sender.Issue({}, b);
    Bytes altered = world_.signerCert;
    // Changing the last byte leaves the certificate nearly identical, so a match must compare
    // every byte.
    altered.back() ^= 1;
    const struct {
        const char *name;
        unsigned type;
        std::vector<Bytes> list;
        int ok;
        uint32_t code;
    } cases[] = {
        {"second of three", 1, {first, world_.signerCert, third}, 1, 0},
        {"not listed", 1, {first, third}, 0, qel::seal::CERT_NOT_IN_SEAL},
        {"listed with one byte changed", 1, {altered}, 0, qel::seal::CERT_NOT_IN_SEAL},
        {"empty list", 1, {}, 0, qel::seal::CERT_NOT_IN_SEAL},
        {"list of digests", 2, {world_.signerCert}, 0, qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"unknown list type", 3, {world_.signerCert}, 0, qel::seal::NO_DISPLAY_OR_BAD_DATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SealSpec spec = world_.DefaultSealSpec();
        spec.certListType = {static_cast<unsigned char>(c.type)};
        spec.certList = c.list;
        const Bytes bytes = world_.Seal(spec);
        CASNESeal seal(bytes.data(), bytes.size());
        // Verify succeeds whatever the list holds, so the list is judged only by MatchCertInList.
        ASSERT_EQ(seal.Verify(false, kNow), 1);
        // MatchCertInList returns 1 or 0 and sets the error code that the next line reads.
        EXPECT_EQ(seal.MatchCertInList(qel::seal::Bytes(world_.signerCert)), c.ok);
        EXPECT_EQ(seal.ErrorCode(), c.code);
    }
}

} // namespace
