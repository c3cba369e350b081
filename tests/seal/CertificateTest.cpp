/*
 * Tests certificate checks by CASNCertificate, using certificates and trust chains built by the
 * test kit. Verify runs the whole check, including the chain read from the trust files chosen by
 * the certificate's issuer group and by its role. CheckContents checks only the certificate's own
 * fields at a given level: end entity, CA file or root file. Both helpers return the method's
 * result together with the ErrorCode left on the object. The trust folder is process-wide state,
 * so the fixture points it at a fresh temporary folder and resets it afterwards. Further tests
 * cover issuer name rules, validity bounds, key-usage bits, the public-key blob and copying fields
 * into a CertInfo.
 */
#include "seal/cert/CASNCertificate.h"
#include "seal/cert/TrustFolder.h"
#include "seal/errors/ErrorCodes.h"

#include "keys/nimbre/Nimbre.h"
#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using qel::kit::Bytes;
using qel::kit::CertSpec;
using qel::kit::Group;
using qel::kit::Name;
using qel::seal::CASNCertificate;
using Level = CASNCertificate::Level;
using Role = CASNCertificate::Role;

// The check time unless a case gives its own.
constexpr const char *kNow = "20240615120000Z";

// ok is the method's return value; code is the certificate's ErrorCode after the call.
struct Result {
    int ok;
    uint32_t code;
};

// Each call builds a new certificate object, so no error code carries over. Anything kept between
// calls is held by the library, as RememberedChecksFollowTheTrustFiles tests.
Result Verify(const Bytes &der, Role role = Role::Signer, const char *time = kNow)
{
    CASNCertificate cert(der.data(), der.size(), role, Level::EndEntity);
    const int ok = cert.Verify(time);
    return {ok, cert.ErrorCode()};
}

Result CheckContents(const Bytes &der, Level level = Level::EndEntity, const char *time = kNow)
{
    CASNCertificate cert(der.data(), der.size(), Role::Signer, level);
    const int ok = cert.CheckContents(time);
    return {ok, cert.ErrorCode()};
}

// A trust folder of the test's own, which the library is pointed at.
class TrustFolderTest : public ::testing::Test {
protected:
    // dir_ is declared before folder_, so it is built first and its path is ready for folder_'s
    // initializer.
    TrustFolderTest() : folder_(dir_.file("ca"))
    {
        fs::create_directory(folder_);
        qel::seal::SetTrustFolder(folder_);
    }
    // Resets to the default folder, so later tests, including those without this fixture, do not
    // point at a deleted folder.
    ~TrustFolderTest() override { qel::seal::SetTrustFolder(""); }

    qel::test::TempDir dir_;
    std::string folder_;
    qel::kit::Sm2Key key_;
};

TEST_F(TrustFolderTest, ChainFilesAreChosenByGroupAndRole)
{
    // other is a second chain of the same group as bjca but with its own keys. Its files match the
    // group and role, yet cannot verify a certificate issued by bjca.
    const qel::kit::TrustChain bjca(Group::Bjca), yhca(Group::Yhca), other(Group::Bjca);
    const Bytes bjcaCert = bjca.Issue({}, key_), yhcaCert = yhca.Issue({}, key_);
    const struct {
        const char *name;
        const qel::kit::TrustChain *installed;
        qel::kit::Role installedAs;
        const Bytes *cert;
        Role role;
        Result expected;
    } cases[] = {
        {"BJCA signer, sender files", &bjca, qel::kit::Role::Signer, &bjcaCert, Role::Signer, {1, 0}},
        {"BJCA seal maker, user files", &bjca, qel::kit::Role::SealMaker, &bjcaCert, Role::SealMaker, {1, 0}},
        {"YHCA signer, yh sender files", &yhca, qel::kit::Role::Signer, &yhcaCert, Role::Signer, {1, 0}},
        {"YHCA seal maker, yh user files", &yhca, qel::kit::Role::SealMaker, &yhcaCert, Role::SealMaker, {1, 0}},
        {"BJCA seal maker, only sender files",
         &bjca,
         qel::kit::Role::Signer,
         &bjcaCert,
         Role::SealMaker,
         {0, qel::seal::TRUST_ROOT_MISSING}},
        {"YHCA signer, only BJCA files",
         &bjca,
         qel::kit::Role::Signer,
         &yhcaCert,
         Role::Signer,
         {0, qel::seal::TRUST_ROOT_MISSING}},
        {"files of another chain", &other, qel::kit::Role::Signer, &bjcaCert, Role::Signer, {0, NIMBRE_VERIFY_FAILED}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so only that case's files are present.
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        c.installed->Install(folder_, c.installedAs);
        const Result r = Verify(*c.cert, c.role);
        EXPECT_EQ(r.ok, c.expected.ok);
        EXPECT_EQ(r.code, c.expected.code);
    }
}

TEST_F(TrustFolderTest, AFailingTrustFilePassesItsReasonUp)
{
    // The chain's validity ended before kNow, so verification fails with the trust file's own
    // reason, CERT_EXPIRED, rather than TRUST_ROOT_MISSING.
    const qel::kit::TrustChain expired(Group::Bjca, "20000101000000Z", "20230101000000Z");
    expired.Install(folder_, qel::kit::Role::Signer);
    EXPECT_EQ(Verify(expired.Issue({}, key_)).code, qel::seal::CERT_EXPIRED);

    const qel::kit::TrustChain chain;
    chain.Install(folder_, qel::kit::Role::Signer);
    // With the root file gone the chain cannot be completed.
    fs::remove(folder_ + "/senderRoot.cer");
    EXPECT_EQ(Verify(chain.Issue({}, key_)).code, qel::seal::TRUST_ROOT_MISSING);
}

TEST_F(TrustFolderTest, TrustFilesAreSmallRegularFiles)
{
    const qel::kit::TrustChain chain;
    chain.Install(folder_, qel::kit::Role::Signer);
    const Bytes cert = chain.Issue({}, key_);
    const std::string caFile = folder_ + "/senderCaRoot.cer";
    // The chain must verify before any file is swapped, so each later failure comes from the swap.
    ASSERT_EQ(Verify(cert).code, 0u);

    fs::remove(caFile);
    ASSERT_EQ(mkfifo(caFile.c_str(), 0600), 0);
    EXPECT_EQ(Verify(cert).code, qel::seal::TRUST_ROOT_MISSING) << "FIFO";
    fs::remove(caFile);
    fs::create_directory(caFile);
    EXPECT_EQ(Verify(cert).code, qel::seal::TRUST_ROOT_MISSING) << "folder";
    fs::remove(caFile);
    // The CA followed by TRUST_FILE_MAX_SIZE zero bytes is over the limit, so the file is treated
    // as missing.
    qel::test::write_file(caFile, std::string(chain.ca.begin(), chain.ca.end()) +
                                      std::string(qel::seal::TRUST_FILE_MAX_SIZE, '\0'));
    EXPECT_EQ(Verify(cert).code, qel::seal::TRUST_ROOT_MISSING) << "oversized";
}

// Checks made once are remembered for the life of the library; a trust file
// written again in place, or replaced, is read again and decides anew, and a
// certificate changed in any byte is checked anew.
TEST_F(TrustFolderTest, RememberedChecksFollowTheTrustFiles)
{
    const qel::kit::TrustChain first, second;
    const Bytes fromFirst = first.Issue({}, key_), fromSecond = second.Issue({}, key_);
    const std::string caFile = folder_ + "/senderCaRoot.cer", rootFile = folder_ + "/senderRoot.cer";
    const auto text = [](const Bytes &b) { return std::string(b.begin(), b.end()); };
    first.Install(folder_, qel::kit::Role::Signer);
    ASSERT_EQ(Verify(fromFirst).ok, 1);
    // Called twice, so the second call meets the check remembered by the first.
    ASSERT_EQ(Verify(fromFirst).ok, 1);

    Bytes changed = fromFirst;
    changed.back() ^= 0x01; // the signature's s
    // A certificate that differs in one byte does not match the remembered check, so it is checked
    // again and fails.
    EXPECT_EQ(Verify(changed).code, NIMBRE_VERIFY_FAILED) << "one byte changed";

    // Time stamps are coarse: a file written again within one keeps its
    // size, inode and time.
    const auto stamp = fs::last_write_time(caFile);
    Bytes badCa = first.ca;
    badCa.back() ^= 0x01;
    qel::test::write_file(caFile, text(badCa));
    // Restoring the old time leaves size, inode and time equal to the remembered file; only the
    // content differs, and the expected failure shows the content is read again.
    fs::last_write_time(caFile, stamp);
    EXPECT_EQ(Verify(fromFirst).code, NIMBRE_VERIFY_FAILED) << "written again within one time stamp";

    qel::test::write_file(caFile, text(second.ca)); // the same file written again
    qel::test::write_file(rootFile, text(second.root));
    EXPECT_EQ(Verify(fromFirst).code, NIMBRE_VERIFY_FAILED) << "written in place";
    // The certificate from the newly written chain verifies.
    EXPECT_EQ(Verify(fromSecond).ok, 1);

    qel::test::write_file(caFile + ".new", text(first.ca));
    // Writing under a new name and renaming gives the trust file a new inode.
    fs::rename(caFile + ".new", caFile);
    qel::test::write_file(rootFile + ".new", text(first.root));
    fs::rename(rootFile + ".new", rootFile);
    EXPECT_EQ(Verify(fromFirst).ok, 1) << "replaced";
    // After the files are replaced, the result remembered for the second chain no longer holds.
    EXPECT_EQ(Verify(fromSecond).code, NIMBRE_VERIFY_FAILED);
}

// TrustFolder always ends in a slash. An empty setting means the ca folder beside the running
// executable, found through /proc/self/exe.
TEST(TrustFolder, DefaultsToCaBesideTheExecutable)
{
    qel::seal::SetTrustFolder("");
    const std::string exe = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(qel::seal::TrustFolder(), exe + "/ca/");
    qel::seal::SetTrustFolder("/some/where");
    EXPECT_EQ(qel::seal::TrustFolder(), "/some/where/");
    // Restores the default for later tests.
    qel::seal::SetTrustFolder("");
}

// CheckContents still returns 1 when the issuer name breaks the rules for its level; the breach is
// only recorded in ErrorCode as CONFIRM_FAILED_OR_ISSUER_REJECTED. For end entities any C and
// other attribute types pass, but an O, OU or CN other than the accepted names is recorded, and an
// O cut to 51 characters counts as other. Root files need C of CN and no OU.
TEST(CertificateIssuerRules, ViolationsAreRecordedNotFatal)
{
    qel::kit::Sm2Key key;
    const std::string yh = qel::kit::kYhcaOrganization;
    const struct {
        const char *name;
        Level level;
        Name issuer;
        uint32_t code;
    } cases[] = {
        {"end entity: the CA's name",
         Level::EndEntity,
         {{"C", "CN"}, {"O", "BJCA"}, {"OU", "BJCA"}, {"CN", "Beijing SM2 CA"}},
         0},
        {"end entity: the YHCA name", Level::EndEntity, {{"O", yh}, {"CN", "Beijing SM2 CA 2"}}, 0},
        {"end entity: any C, other types", Level::EndEntity, {{"C", "US"}, {"L", "Beijing"}, {"O", "BJCA"}}, 0},
        {"end entity: O of 51 YHCA characters",
         Level::EndEntity,
         {{"O", yh.substr(0, 51)}},
         qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED},
        {"end entity: other O", Level::EndEntity, {{"O", "NRCA"}}, qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED},
        {"end entity: other OU",
         Level::EndEntity,
         {{"O", "BJCA"}, {"OU", "XJCA"}},
         qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED},
        {"end entity: other CN",
         Level::EndEntity,
         {{"O", "BJCA"}, {"CN", "Beijing SM3 CA"}},
         qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED},
        {"CA file: the root's name", Level::Ca, {{"C", "CN"}, {"O", "NRCA"}, {"CN", "ROOTCA"}}, 0},
        {"root file: the root's name", Level::Root, {{"C", "CN"}, {"O", "NRCAX"}, {"CN", "RO"}}, 0},
        {"root file: C other than CN",
         Level::Root,
         {{"C", "US"}, {"O", "NRCA"}},
         qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED},
        {"root file: an OU",
         Level::Root,
         {{"O", "NRCA"}, {"OU", "NRCA"}},
         qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED},
        {"CA file: a BJCA O", Level::Ca, {{"O", "BJCA"}}, qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED},
        {"CA file: other CN", Level::Ca, {{"CN", "Beijing SM2 CA"}}, qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CertSpec spec;
        spec.issuer = c.issuer;
        const Result r = CheckContents(qel::kit::MakeCertificate(spec, key, key), c.level);
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(r.code, c.code);
    }
}

// The group comes from the first issuer O that starts with a known organisation name, whatever the
// CN. Only the one group's files are installed, so an issuer whose first known O is of the other
// group, or that has no known O, finds no trust root.
TEST_F(TrustFolderTest, TheFirstKnownIssuerOrganisationChoosesTheGroup)
{
    const qel::kit::TrustChain bjca(Group::Bjca);
    bjca.Install(folder_, qel::kit::Role::Signer);
    const std::string yh = qel::kit::kYhcaOrganization;
    const struct {
        const char *name;
        Name issuer;
        Result expected;
    } cases[] = {
        {"BJCA and other CN: the chain decides", {{"O", "BJCA"}, {"CN", "Someone"}}, {1, 0}},
        {"O beginning with BJCA", {{"O", "BJCA Ltd"}}, {1, 0}},
        {"BJCA before YHCA", {{"O", "BJCA"}, {"O", yh}}, {1, 0}},
        {"YHCA before BJCA", {{"O", yh}, {"O", "BJCA"}}, {0, qel::seal::TRUST_ROOT_MISSING}},
        {"no known O: no group", {{"O", "Elsewhere"}}, {0, qel::seal::TRUST_ROOT_MISSING}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CertSpec spec;
        spec.issuer = c.issuer;
        const Result r = Verify(bjca.Issue(spec, key_));
        EXPECT_EQ(r.ok, c.expected.ok);
        EXPECT_EQ(r.code, c.expected.code);
    }
}

// The check time must lie strictly between notBefore and notAfter; equal to either counts as
// expired. UTCTime with two-digit years and GeneralizedTime are both read, alone or mixed. A
// 14-character value ending in Z gives CERT_EXPIRED. A 5-character one, or one without Z, gives
// NO_DISPLAY_OR_BAD_DATA. The caller's time may be short if it ends in Z, but not without one.
TEST(CertificateValidity, BoundsAreExclusive)
{
    qel::kit::Sm2Key key;
    const struct {
        const char *name;
        std::string notBefore, notAfter;
        const char *time;
        uint32_t code; // 0: valid
    } cases[] = {
        {"inside", "20240615115959Z", "20240615120001Z", kNow, 0},
        {"notBefore equal", kNow, "20300101000000Z", kNow, qel::seal::CERT_EXPIRED},
        {"notAfter equal", "20200101000000Z", kNow, kNow, qel::seal::CERT_EXPIRED},
        {"UTCTime pair, century dropped", "240615115959Z", "240615120001Z", kNow, 0},
        {"UTCTime pair ended a second ago", "200101000000Z", "240615115959Z", kNow, qel::seal::CERT_EXPIRED},
        {"GeneralizedTime before, UTCTime after", "20200101000000Z", "300101000000Z", kNow, 0},
        {"short notBefore of other length", "2001Z", "20300101000000Z", kNow, qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"notAfter without Z", "20200101000000Z", "20300101000000", kNow, qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"unsupported length", "2020010100000Z", "2030010100000Z", kNow, qel::seal::CERT_EXPIRED},
        {"a short caller time whose Z ends it", "20200101000000Z", "20300101000000Z", "2024Z", 0},
        {"a short caller time without Z", "20200101000000Z", "20300101000000Z", "2024",
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CertSpec spec;
        spec.issuer = {{"O", "BJCA"}};
        spec.notBefore = c.notBefore;
        spec.notAfter = c.notAfter;
        const Result r = CheckContents(qel::kit::MakeCertificate(spec, key, key), Level::EndEntity, c.time);
        // ok is 1 exactly when no code is expected: unlike an issuer-rule breach, a validity
        // failure makes CheckContents fail.
        EXPECT_EQ(r.ok, c.code == 0);
        EXPECT_EQ(r.code, c.code);
    }
}

// Each key usage is checked on an end entity and on a CA-level trust file. The value must be a BIT
// STRING with an unused-bits count and exactly one value byte. digitalSignature and nonRepudiation
// pass at both levels; keyCertSign and cRLSign pass only in trust files. A bit inside the unused
// tail does not count: with 7 unused bits only 0x80 is meaningful, so 0x40 is refused. A count of
// 39 acts as 7.
TEST(CertificateKeyUsage, AllowedBitsDependOnTheLevel)
{
    qel::kit::Sm2Key key;
    const auto refused = qel::seal::KEY_USAGE_REJECTED;
    const struct {
        const char *name;
        std::optional<Bytes> keyUsage;
        uint32_t endEntity, trustFile; // 0: accepted
    } cases[] = {
        {"digitalSignature", Bytes{0x03, 0x02, 0x07, 0x80}, 0, 0},
        {"nonRepudiation", Bytes{0x03, 0x02, 0x06, 0x40}, 0, 0},
        {"nonRepudiation in the unused tail", Bytes{0x03, 0x02, 0x07, 0x40}, refused, refused},
        {"keyCertSign only", Bytes{0x03, 0x02, 0x02, 0x04}, refused, 0},
        {"cRLSign only", Bytes{0x03, 0x02, 0x01, 0x02}, refused, 0},
        {"keyEncipherment only", Bytes{0x03, 0x02, 0x05, 0x20}, refused, refused},
        {"unused count 39 (7 modulo 32)", Bytes{0x03, 0x02, 0x27, 0x80}, 0, 0},
        {"two value bytes", Bytes{0x03, 0x03, 0x07, 0x80, 0x00}, refused, refused},
        {"no value byte", Bytes{0x03, 0x01, 0x00}, refused, refused},
        {"extnValue of 0 bytes", Bytes{}, refused, refused},
        {"extnValue of 1 byte", Bytes{0x03}, refused, refused},
        {"extnValue of 2 bytes", Bytes{0x03, 0x02}, refused, refused},
        {"extnValue of 3 bytes", Bytes{0x03, 0x02, 0x07}, refused, refused},
        {"not a BIT STRING", Bytes{0x04, 0x02, 0x07, 0x80}, refused, refused},
        {"no key-usage extension", std::nullopt, qel::seal::NO_DISPLAY_OR_BAD_DATA, qel::seal::NO_DISPLAY_OR_BAD_DATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CertSpec spec;
        spec.keyUsage = c.keyUsage;
        spec.issuer = {{"O", "BJCA"}};
        const Bytes der = qel::kit::MakeCertificate(spec, key, key);
        EXPECT_EQ(CheckContents(der, Level::EndEntity).code, c.endEntity);
        // The issuer O changes for the CA level, because the end entity's O is itself refused on a
        // CA file, which would hide the key-usage result.
        spec.issuer = {{"O", "NRCA"}};
        EXPECT_EQ(CheckContents(qel::kit::MakeCertificate(spec, key, key), Level::Ca).code, c.trustFile);
    }

    CertSpec spec;
    spec.issuer = {{"O", "BJCA"}};
    // The key-usage extension is also accepted when it is not marked critical.
    spec.critical = false;
    EXPECT_EQ(CheckContents(qel::kit::MakeCertificate(spec, key, key)).code, 0u) << "without the critical flag";
}

// The 132-byte blob starts with the 4-byte little-endian bit length: 00 01 00 00 is 256. X and Y
// follow, each right-aligned in 64 bytes.
TEST(CertificatePublicKey, BlobHoldsTheCoordinatesRightAligned)
{
    qel::kit::Sm2Key key;
    CertSpec spec;
    spec.issuer = {{"O", "BJCA"}};
    const Bytes der = qel::kit::MakeCertificate(spec, key, key);
    CASNCertificate cert(der.data(), der.size(), Role::Signer, Level::EndEntity);
    unsigned char blob[132];
    // PublicKeyBlob returns 0 until CheckContents has succeeded.
    EXPECT_EQ(cert.PublicKeyBlob(blob), 0) << "before a check";
    ASSERT_EQ(cert.CheckContents(kNow), 1);
    ASSERT_EQ(cert.PublicKeyBlob(blob), 1);
    const auto point = key.public_key();
    EXPECT_EQ(Bytes(blob, blob + 4), Bytes({0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(Bytes(blob + 4, blob + 36), Bytes(32, 0));
    EXPECT_EQ(Bytes(blob + 36, blob + 68), Bytes(point.begin() + 1, point.begin() + 33));
    EXPECT_EQ(Bytes(blob + 68, blob + 100), Bytes(32, 0));
    EXPECT_EQ(Bytes(blob + 100, blob + 132), Bytes(point.begin() + 33, point.end()));
    // Only the issuer is set in spec, so Test Org is the subject O the kit puts in by default.
    const qel::seal::Bytes org = cert.GetOrganization();
    EXPECT_EQ(std::string(org.begin(), org.end()), "Test Org");
}

// Expects FillCertInfo to return expected, and returns the info either way. CertInfo starts
// zeroed, so fields left unfilled read as empty.
CertInfo Fill(const Bytes &der, int expected = 1)
{
    CertInfo info{};
    CASNCertificate cert(der.data(), der.size(), Role::Signer, Level::EndEntity);
    EXPECT_EQ(cert.FillCertInfo(info), expected);
    return info;
}

// The name fields are counted, not terminated, so the length decides how much is read.
std::string Text(const char *field, int length)
{
    return std::string(field, static_cast<size_t>(length));
}

// Items are copied as stored: the serial keeps its leading 0x00, and notBefore keeps its UTCTime
// form. Names come out with lowercase types; the subject, stored as C, O, CN, CN, comes out as cn,
// o, c with only the later CN. The key-usage field holds the unused-bits count and the value byte
// right-aligned in 4 bytes, with length 2. keySerial is left empty.
TEST(CertificateFill, CopiesEveryItemAsStored)
{
    qel::kit::Sm2Key key;
    CertSpec spec;
    spec.serial = {0x00, 0x9A, 0x01};
    spec.issuer = {{"CN", "A"}, {"OU", "U"}, {"O", "G"}};
    spec.subject = {{"C", "CN"}, {"O", "机构"}, {"CN", "张三"}, {"CN", "李四"}};
    spec.notBefore = "200101000000Z";
    spec.keyUsage = Bytes{0x03, 0x02, 0x06, 0x40};
    const Bytes der = qel::kit::MakeCertificate(spec, key, key);
    const CertInfo info = Fill(der);

    EXPECT_EQ(Bytes(info.serialNumber, info.serialNumber + info.serialNumberLength), spec.serial);
    EXPECT_STREQ(info.signatureAlgorithm, "1.2.156.10197.1.501");
    EXPECT_STREQ(info.notBefore, "200101000000Z");
    EXPECT_STREQ(info.notAfter, "20400101000000Z");
    EXPECT_EQ(Text(info.issuer, info.issuerLength), "cn=A,ou=U,o=G");
    EXPECT_EQ(Text(info.subject, info.subjectLength), "cn=李四,o=机构,c=CN");
    EXPECT_EQ(Bytes(info.keyUsage, info.keyUsage + 4), Bytes({0x00, 0x00, 0x06, 0x40}));
    EXPECT_EQ(info.keyUsageLength, 2);
    const auto point = key.public_key();
    EXPECT_EQ(info.publicKeyLength, 65);
    EXPECT_EQ(Bytes(info.publicKey, info.publicKey + 65), Bytes(point.begin(), point.end()));
    EXPECT_EQ(Bytes(info.certificate, info.certificate + info.certificateLength), der);
    EXPECT_EQ(info.keySerial[0], 0);
}

// A field that does not fit its slot is left empty, while the other fields are still filled and
// FillCertInfo still returns 1.
TEST(CertificateFill, LeavesItemsEmptyThatItCannotTake)
{
    qel::kit::Sm2Key key;
    CertSpec spec;
    spec.subject = {{"O", "NoName"}};
    spec.subjectPublicKeyInfo =
        qel::kit::Seq({qel::kit::Seq({qel::kit::Oid("1.2.840.113549.1.1.1"), qel::kit::Tlv(0x05, {})}),
                       qel::kit::Bits(qel::kit::Seq({qel::kit::Int(Bytes(129, 0x44)), qel::kit::SmallInt(65537)}))});
    CertInfo info = Fill(qel::kit::MakeCertificate(spec, key, key));
    // With no CN the name still starts with the comma after the empty cn part.
    EXPECT_EQ(Text(info.subject, info.subjectLength), ",o=NoName");
    EXPECT_EQ(info.publicKeyLength, 0) << "RSA key";

    spec = CertSpec{};
    // A 21-byte serial does not fit, so serialNumberLength stays 0.
    spec.serial = Bytes(21, 0x11);
    spec.issuer = {{"CN", std::string(253, 'x')}};
    spec.notBefore = "20200101000000.123456789+0800Z";
    spec.keyUsage = Bytes{0x03, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00};
    // The 4,096-byte extension pushes the whole certificate past the size the certificate field
    // can take.
    spec.extraExtension = qel::kit::Seq({qel::kit::Oid("1.2.3"), qel::kit::Octets(Bytes(4096, 0x00))});
    info = Fill(qel::kit::MakeCertificate(spec, key, key));
    EXPECT_EQ(info.serialNumberLength, 0);
    EXPECT_EQ(info.serialNumber[0], 0);
    EXPECT_EQ(info.issuerLength, 0) << "256 bytes with cn=";
    EXPECT_STREQ(info.notBefore, "");
    EXPECT_STREQ(info.notAfter, "20400101000000Z");
    EXPECT_EQ(info.keyUsageLength, 0);
    EXPECT_EQ(info.certificateLength, 0) << "over 4,096 bytes";
    EXPECT_EQ(info.publicKeyLength, 65);

    spec = CertSpec{};
    spec.issuer = {{"CN", std::string(252, 'x')}};
    // cn= plus 252 characters is 255 bytes, so the name fits with its terminator at index 255; 253
    // characters would need 257 bytes.
    spec.issuer.back().value.resize(252);
    info = Fill(qel::kit::MakeCertificate(spec, key, key));
    EXPECT_EQ(info.issuerLength, 255) << "255 bytes and a terminator fit";
    EXPECT_EQ(info.issuer[255], 0);
}

} // namespace
