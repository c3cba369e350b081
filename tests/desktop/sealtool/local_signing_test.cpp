// The seal tool's signing blocks on a software key: PDF and OFD documents
// signed, saved, reopened and verified through the headless document core;
// each slot's answers; the seal picture of a stored OFD signature.
#include "desktop/sealtool/KeyCertificate.h"
#include "desktop/sealtool/LocalSealKeys.h"
#include "desktop/sealtool/LocalSigning.h"
#include "SoftKeys.h"
#include "wire/Utf8Text.h"
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

using namespace qel::desktop;
using qel::desktop::test::RedSealPng;
using qel::desktop::test::SoftKeys;

namespace {

// The serial provisioned in SetUp. findSeal answers only for it, so any other serial, such as
// K0009, finds no seal item.
constexpr const char *kSerial = "K0001";

// unique_ptr deleter for the buffers the signer callbacks hand back; the tests release them with
// std::free.
struct Freed {
    void operator()(void *p) const { std::free(p); }
};

// A key unlocked into a seal item, and the local signer over that item.
class LocalSigningTest : public ::testing::Test {
protected:
    // Order matters here. The session must be open for the insertion event that carries the key's
    // certificate record. The unlock leaves the PIN in the seal library, which is why the signer
    // params carry an empty PIN. block_ is built last, over signer_, once findSeal is set.
    void SetUp() override
    {
        keys_.Provision(kSerial);
        ASSERT_TRUE(keys_.session.Open());
        const std::optional<KeyEvent> event = keys_.session.Take();
        ASSERT_TRUE(event && event->inserted);
        record_ = event->record;
        ASSERT_TRUE(LocalSealKeys().Unlock(kSerial, qel::kit::kKeyPin));
        item_ = SealRecordOf(record_);
        // Returning a pointer into the fixture means the callbacks see later edits to item_, which
        // the signer-name test relies on.
        signer_.findSeal = [this](std::string_view serial) { return serial == kSerial ? &item_ : nullptr; };
        block_ = LocalSignerParams(signer_, kSerial);
    }

    // Signs a 32-byte digest through the block's callback. The callback returns the signature
    // length and also writes it to length. The buffer is owned here and freed on every path, and
    // an empty vector stands for failure.
    std::vector<unsigned char> Sign(const std::vector<unsigned char> &digest)
    {
        unsigned char *made = nullptr;
        int length = -1;
        EXPECT_EQ(block_.sign_digest(block_.user_data, kSerial, nullptr, digest.data(), 32, "All_File", &made, &length),
                  length);
        std::unique_ptr<unsigned char, Freed> owned(made);
        if (!made || length <= 0)
            return {};
        // The test expects a zero byte just past the signature, inside the same buffer.
        EXPECT_EQ(made[length], 0) << "one zero byte after the signature";
        return {made, made + length};
    }

    SoftKeys keys_;
    CertInfo record_{};
    KeySealInfo item_;
    LocalSigner signer_;
    signer_params block_{};
};

struct Document {
    const char *what;
    const char *file;
    bool ofd;
};

// Each document is signed in a fresh core session, saved over itself, then reopened in that
// session, so the verify reads the stored bytes rather than in-memory state.
TEST_F(LocalSigningTest, PdfAndOfdAreSignedSavedReopenedAndVerified)
{
    qel::test::TempDir dir;
    const std::string seal = dir.file("seal.png");
    const qel::kit::Bytes png = RedSealPng();
    std::ofstream(seal, std::ios::binary).write(reinterpret_cast<const char *>(png.data()), png.size());
    {
        const qel::test::Bytes pdf = qel::test::make_pdf(2);
        std::ofstream(dir.file("doc.pdf"), std::ios::binary)
            .write(reinterpret_cast<const char *>(pdf.data()), pdf.size());
        qel::test::OfdFixture::a4(2).write(dir.file("doc.ofd"));
    }
    for (const Document document : {Document{"PDF", "doc.pdf", false}, Document{"OFD", "doc.ofd", true}}) {
        const std::string path = dir.file(document.file);
        core_session *session = dllVelinMInit();
        ASSERT_EQ(dllVelinMOpen(session, path.c_str()), 0) << document.what;
        signer_params params = LocalSignerParams(signer_, kSerial);
        EXPECT_STREQ(params.usage, "All_File");
        EXPECT_STREQ(params.pin, "") << "the seal library holds the PIN";
        const std::string field = "sf_1-" + std::string(kSerial);
        // Signs on page 2 within the rectangle {100, 100, 160, 160}. The field name joins sf_1- to
        // the serial, giving sf_1-K0001.
        ASSERT_EQ(dllVelinMSignDo(session, SIGNER_METHOD_SM2SM3, &params, nullptr, 2, {100, 100, 160, 160},
                                  field.c_str(), seal.c_str()),
                  0)
            << document.what;
        // The two savers report success differently: dllVelinMSaveX returns 0 for OFD, while
        // dllVelinMSave returns 1 for PDF.
        if (document.ofd)
            ASSERT_EQ(dllVelinMSaveX(session, path.c_str(), 0), 0);
        else
            ASSERT_EQ(dllVelinMSave(session, path.c_str()), 1);
        dllVelinMClose(session);

        ASSERT_EQ(dllVelinMOpen(session, path.c_str()), 0) << document.what;
        sign_info info{};
        // Exactly one signature must be listed in the reopened file.
        ASSERT_EQ(dllVelinMSignList(session, &info), 1) << document.what;
        EXPECT_EQ(info.page, 1) << document.what; // records count pages from 0
        verify_result result{};
        const signer_params verifier = LocalSignerParams(signer_, kSerial);
        ASSERT_EQ(dllVelinMSignVerify(session, SIGNER_METHOD_SM2SM3, &verifier, info.name, &result), 0)
            << document.what;
        EXPECT_EQ(result.digest_result, 0) << document.what;
        EXPECT_EQ(result.changed, 0) << document.what;
        // Only the PDF path is checked for the certificate result and for the signer's common
        // name.
        if (!document.ofd) {
            EXPECT_EQ(result.cert_result, 0);
            EXPECT_NE(std::string(result.cn).find("Test Signer"), std::string::npos) << result.cn;
        }
        dllVelinMClose(session);
        // dllVelinMExit takes the session's address, and is called only after the last Close.
        dllVelinMExit(&session);
    }
}

// A dry run with no digest and no output buffer reports, both as its return value and in room, the
// length a 32-byte digest's signature can take; the real signature must fit within it.
TEST_F(LocalSigningTest, TheKeySignsAndTheSignatureAnswersForItsCertificate)
{
    int room = -1;
    EXPECT_EQ(block_.sign_digest(block_.user_data, kSerial, nullptr, nullptr, 32, "All_File", nullptr, &room), room);
    EXPECT_GT(room, 0) << "the dry run reports the length of a 32-byte digest's signature";

    std::vector<unsigned char> digest(32, 0x5A);
    const std::vector<unsigned char> signature = Sign(digest);
    ASSERT_FALSE(signature.empty());
    EXPECT_LE(static_cast<int>(signature.size()), room);
    const int length = static_cast<int>(signature.size());
    // Verifying, checking the certificate and extracting the key all work from the signature bytes
    // plus the serial. Flipping one digest bit makes the same signature fail.
    EXPECT_EQ(block_.verify_digest(block_.user_data, kSerial, digest.data(), 32, signature.data(), length), 1);
    EXPECT_EQ(block_.check_certificate(block_.user_data, signature.data(), length), 1);
    digest[0] ^= 1;
    EXPECT_EQ(block_.verify_digest(block_.user_data, kSerial, digest.data(), 32, signature.data(), length), 0);

    unsigned char *key = nullptr;
    int keyLength = 0;
    ASSERT_EQ(block_.key_from_signature(block_.user_data, signature.data(), length, &key, &keyLength), 1);
    std::unique_ptr<unsigned char, Freed> ownedKey(key);
    EXPECT_EQ(keyLength, 65);
    EXPECT_EQ(std::memcmp(key, record_.publicKey, 65), 0);
    char *subject = nullptr;
    int subjectLength = 0;
    ASSERT_GT(block_.subject_from_signature(block_.user_data, signature.data(), length, &subject, &subjectLength), 0);
    std::unique_ptr<char, Freed> ownedSubject(subject);
    EXPECT_EQ(std::string(subject, static_cast<size_t>(subjectLength)), std::string(record_.subject));

    // Failures must leave the caller's outputs as they were: the length stays 7 and the pointers
    // stay null.
    int noLength = 7;
    EXPECT_EQ(block_.sign_digest(block_.user_data, "K0009", nullptr, digest.data(), 32, "All_File", nullptr, &noLength),
              0)
        << "no such key";
    EXPECT_EQ(noLength, 7);
    // Forty bytes that are not a signature; both key extraction and the certificate check must
    // reject them with 0.
    const unsigned char junk[40] = {0x30, 0x26};
    unsigned char *none = nullptr;
    EXPECT_EQ(block_.key_from_signature(block_.user_data, junk, sizeof junk, &none, &keyLength), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(block_.key_from_signature(block_.user_data, signature.data(), length, &none, nullptr), 0)
        << "nothing without a length pointer";
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(block_.check_certificate(block_.user_data, junk, sizeof junk), 0);
}

// Overwriting item_'s subject first proves that signer_subject reads the seal item found by
// serial, not the key. The 20-character text comes back with length 20 and a zero byte after it.
TEST_F(LocalSigningTest, TheSigningKeyAndNameComeFromTheSealItemOfTheSerial)
{
    qel::wire::copy_to_field(item_.subject, "cn=Signer20,o=O,c=CN");
    unsigned char *key = nullptr;
    int keyLength = 0;
    ASSERT_EQ(block_.signer_key(block_.user_data, kSerial, &key, &keyLength), 1);
    std::unique_ptr<unsigned char, Freed> ownedKey(key);
    EXPECT_EQ(std::memcmp(key, record_.publicKey, 65), 0);
    char *subject = nullptr;
    int subjectLength = 0;
    ASSERT_EQ(block_.signer_subject(block_.user_data, kSerial, &subject, &subjectLength), 1);
    std::unique_ptr<char, Freed> ownedSubject(subject);
    EXPECT_EQ(subjectLength, 20);
    EXPECT_EQ(std::string(subject, 20), "cn=Signer20,o=O,c=CN");
    EXPECT_EQ(subject[20], 0);

    // An unknown or null serial returns 0 and writes nothing, as the unchanged -5 and the null
    // pointers show.
    unsigned char *noKey = nullptr;
    char *noSubject = nullptr;
    int untouched = -5;
    EXPECT_EQ(block_.signer_key(block_.user_data, "K0009", &noKey, &untouched), 0);
    EXPECT_EQ(block_.signer_subject(block_.user_data, "K0009", &noSubject, &untouched), 0);
    EXPECT_EQ(block_.signer_subject(block_.user_data, nullptr, &noSubject, &untouched), 0);
    EXPECT_EQ(noKey, nullptr);
    EXPECT_EQ(noSubject, nullptr);
    EXPECT_EQ(untouched, -5);
}

// In each case the kit world builds a signature whose seal holds a picture of the given type and
// size, and the picture is read back out. png gives seal type 1, and ofd in either letter case
// gives 0. A picture one byte over kOfdSealPictureCapacity fails with -1, type -1, a null picture
// and length 0.
TEST(OfdSealImage, TheSignaturesSealPictureWithinTheCapacity)
{
    SoftKeys keys;
    const struct {
        const char *what;
        qel::kit::Bytes type;
        size_t size;
        int result, sealType;
    } cases[] = {
        {"a PNG picture", qel::kit::Raw("png"), 1000, 0, 1},
        {"a seal given as an OFD package", qel::kit::Raw("ofd"), 1000, 0, 0},
        {"upper-case type", qel::kit::Raw("OFD"), 1000, 0, 0},
        {"exactly the capacity", qel::kit::Raw("png"), kOfdSealPictureCapacity, 0, 1},
        {"one byte over", qel::kit::Raw("png"), kOfdSealPictureCapacity + 1, -1, -1},
    };
    for (const auto &c : cases) {
        qel::kit::SealSpec seal = keys.world.DefaultSealSpec();
        seal.pictureType = c.type;
        seal.pictureData = qel::kit::Bytes(c.size, 0xA5);
        qel::kit::SignatureSpec spec = keys.world.DefaultSignatureSpec();
        spec.seal = keys.world.Seal(seal);
        const qel::kit::Bytes value = keys.world.Signature(spec);

        int sealType = -1, sealLength = -1;
        unsigned char *picture = nullptr;
        EXPECT_EQ(OnOFDGetSignatureImageLocal(nullptr, value.data(), static_cast<int>(value.size()), &sealType,
                                              &picture, &sealLength),
                  c.result)
            << c.what;
        // Owned whatever the outcome, so a picture returned in a failing case is still freed.
        std::unique_ptr<unsigned char, Freed> owned(picture);
        EXPECT_EQ(sealType, c.sealType) << c.what;
        if (c.result == 0) {
            ASSERT_EQ(sealLength, static_cast<int>(c.size)) << c.what;
            EXPECT_EQ(std::vector<unsigned char>(picture, picture + sealLength), seal.pictureData) << c.what;
        } else {
            EXPECT_EQ(picture, nullptr) << c.what;
            EXPECT_EQ(sealLength, 0) << c.what;
        }
    }

    // Bytes that are not a signature give -1 and no picture. With no seal-type pointer, the same
    // bytes give 0.
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    int sealType = 9, sealLength = 9;
    unsigned char *picture = nullptr;
    EXPECT_EQ(OnOFDGetSignatureImageLocal(nullptr, junk, sizeof junk, &sealType, &picture, &sealLength), -1);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(OnOFDGetSignatureImageLocal(nullptr, junk, sizeof junk, nullptr, &picture, &sealLength), 0)
        << "nothing asked";
}

} // namespace
