// Seal signatures built and signed on the software key: loading the key's
// seal and certificate, the exact SES_Signature layout, checks by the
// library's verification and by OpenSSL, and the failures of each step.
#include "seal/keys/HWUKeyCmd.h"
#include "seal/signature/CASNSignature.h"
#include "seal/signature/KeySignatureBuilder.h"
#include "seal/signature/SignatureLayout.h"
#include "seal/errors/ErrorCodes.h"

#include "tests/seal/kit/KeyKit.h"
#include "sm3/sm3.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using qel::kit::Bytes;
using qel::kit::KeySetup;
using qel::kit::SealPlace;
using qel::seal::CASNSignature;
using qel::seal::HWUKeyCmd;
using qel::seal::KeySignatureBuilder;
using qel::softkey::DeviceKind;

// The signature algorithm identifier that the layout expects right after the signer certificate.
const std::string kSm2Sm3 = "1.2.156.10197.1.501";

// What the key manager keeps for a key: its command, buffers and builder.
struct KeyObject {
    // The Tokix instance is chosen by the kit's vendor and product ids for the device kind.
    // command and buffers are declared before signature, so both are already constructed when the
    // builder receives them; reordering these members would hand it unconstructed objects.
    KeyObject(const std::string &name, DeviceKind kind)
        : command(std::make_shared<HWUKeyCmd>(kind == DeviceKind::plain
                                                  ? Tokix::GetTokixInstance(qel::kit::kPlainVendor,
                                                                            qel::kit::kPlainProduct)
                                                  : Tokix::GetTokixInstance(qel::kit::kDisplayVendor,
                                                                            qel::kit::kDisplayProduct),
                                              name)),
          signature(command, buffers)
    {
    }
    std::shared_ptr<HWUKeyCmd> command;
    qel::seal::KeyBuffers buffers;
    KeySignatureBuilder signature;
};

// queried is the buffer size that the first, digest-less build reports, and bytes is a copy of the
// second build's output.
struct Built {
    int ok = 0;
    Bytes bytes;
    int queried = 0;
};

// The parts of a built signature, rebuilt with the kit's own DER builder
// from the inputs, the timeInfo and the r and s that the signature carries.
struct Layout {
    Bytes tbs;
    Bytes withoutSignature; // TBS_Sign, cert, signatureAlgorithm
    // Holds r at offset 32 and s at offset 96, each 32 bytes, which is how AddSm2SignatureElement
    // and SignatureDer read them. All other bytes stay zero.
    unsigned char blob[128] = {};
};

// Rebuilds the expected signature from the inputs and checks that it equals the built bytes
// exactly. The timeInfo is taken from the bytes that directly follow the seal. r and s are read
// from the trailing BIT STRING and put into the returned blob. On any early return, the layout's
// fields are left empty or zero.
Layout ExpectExactLayout(const Bytes &built, const Bytes &seal, const Bytes &certificate, const Bytes &digest,
                         const std::string &property)
{
    Layout layout;
    const auto at = std::search(built.begin(), built.end(), seal.begin(), seal.end());
    EXPECT_NE(at, built.end());
    // The seal must be followed by at least 17 bytes: the GeneralizedTime tag, its length and 15
    // characters.
    if (at == built.end() || built.end() - at < static_cast<long>(seal.size() + 17))
        return layout;
    const auto time = at + static_cast<long>(seal.size());
    // A GeneralizedTime header with length 15 must come directly after the seal inside TBS_Sign.
    EXPECT_EQ(time[0], 0x18);
    EXPECT_EQ(time[1], 15);
    qel::kit::SignatureSpec spec;
    spec.seal = seal;
    spec.timeInfo.assign(time + 2, time + 17);
    spec.dataHash = digest;
    spec.property = property;
    layout.tbs = qel::kit::MakeTbsSign(spec);
    const Bytes rest = qel::kit::Cat({qel::kit::Octets(certificate), qel::kit::Oid(kSm2Sm3)});
    layout.withoutSignature = qel::kit::Cat({layout.tbs, rest});

    const Bytes prefix = layout.withoutSignature;
    const auto found = std::search(built.begin(), built.end(), prefix.begin(), prefix.end());
    EXPECT_NE(found, built.end());
    if (found == built.end())
        return layout;
    // tail is everything after the signature algorithm, which is the signature BIT STRING.
    const Bytes tail(found + static_cast<long>(prefix.size()), built.end());
    // 03 (71+hr+hs) 00 30 (68+hr+hs) 02 (32+hr) [00] r 02 (32+hs) [00] s
    EXPECT_GE(tail.size(), 73u);
    EXPECT_LE(tail.size(), 75u);
    if (tail.size() < 73 || tail.size() > 75)
        return layout;
    // tail[6] is r's INTEGER length, which is 32 or 33. For example, if r starts with 0x9A, then
    // tail[6]=33, hr=1 and rAt=8.
    const size_t hr = tail[6] - 32u;
    EXPECT_LE(hr, 1u);
    const size_t rAt = 7 + hr;
    // r takes 32 bytes from rAt, so tail[rAt+32] is s's INTEGER tag and tail[rAt+33] is its
    // length.
    const size_t hs = tail[rAt + 33] - 32u;
    EXPECT_LE(hs, 1u);
    const size_t sAt = rAt + 34 + hs;
    // 3 bytes of BIT STRING header and unused-bits byte, 2 bytes of SEQUENCE header, and 2+32+hr
    // and 2+32+hs bytes for the INTEGERs give 73+hr+hs.
    EXPECT_EQ(tail.size(), 73 + hr + hs);
    if (hr > 1 || hs > 1 || tail.size() != 73 + hr + hs)
        return layout;
    const Bytes r(tail.begin() + static_cast<long>(rAt), tail.begin() + static_cast<long>(rAt + 32));
    const Bytes s(tail.begin() + static_cast<long>(sAt), tail.begin() + static_cast<long>(sAt + 32));
    // A zero is added only when the number's first byte has its high bit set, and a leading zero
    // byte is never stripped.
    EXPECT_EQ(hr == 1, r[0] >= 0x80);
    EXPECT_EQ(hs == 1, s[0] >= 0x80);
    const Bytes value = qel::kit::Seq({qel::kit::Int(qel::kit::Cat({Bytes(hr, 0), r})),
                                       qel::kit::Int(qel::kit::Cat({Bytes(hs, 0), s}))});
    const Bytes expected = qel::kit::Seq({layout.tbs, rest, qel::kit::Bits(value)});
    // Comparing the whole rebuilt SEQUENCE also checks the outer header, which the searches above
    // do not cover.
    EXPECT_EQ(built, expected);
    std::copy(r.begin(), r.end(), layout.blob + 32);
    std::copy(s.begin(), s.end(), layout.blob + 96);
    return layout;
}

class SignatureBuild : public ::testing::Test {
protected:
    // A setup that names no seal gets the fixture's default seal. The key store provisions the key
    // and gives back the name that the command opens.
    std::unique_ptr<KeyObject> Key(KeySetup setup = {})
    {
        if (!setup.seal)
            setup.seal = seal_;
        return std::make_unique<KeyObject>(store.Provision(world, setup), setup.kind);
    }

    // This is a two-phase call. The first call, with a null digest, only reports the needed buffer
    // size in queried, and if it fails, ok stays 0. The second call signs and points out at the
    // builder's own buffer. That buffer is reused by later builds, so its bytes are copied at
    // once.
    static Built Build(KeySignatureBuilder &signature, const Bytes &digest, const char *property = "All_File",
                       const char *pin = qel::kit::kKeyPin)
    {
        Built built;
        const unsigned char *out = nullptr;
        if (!signature.BuildFromHash(false, 0, nullptr, pin, nullptr, property, out, built.queried))
            return built;
        int length = 0;
        built.ok = signature.BuildFromHash(false, 0, nullptr, pin, digest.data(), property, out, length);
        if (built.ok)
            built.bytes.assign(out, out + length);
        return built;
    }

    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    // seal_ uses world, which is declared earlier and so already constructed.
    Bytes seal_ = world.Seal(world.DefaultSealSpec());
    Bytes digest_ = qel::test::openssl_sm3(qel::kit::Raw("the document"));
};

TEST(SignatureLayout, BufferIsTheNextWholeKibibyteAfterEightyBytesOfSlack)
{
    struct Case {
        size_t w, size;
    } cases[] = {{0, 1024}, {943, 1024}, {944, 2048}, {1967, 2048}, {1968, 3072}, {100000, 100352}};
    for (const Case &c : cases)
        EXPECT_EQ(qel::seal::SignatureBufferSize(c.w), c.size) << c.w;
}

TEST(SignatureLayout, NumbersKeepTheirThirtyTwoBytes)
{
    struct Case {
        unsigned char rFirst, sFirst;
        size_t length;
    } cases[] = {{0x7F, 0x01, 73}, {0x80, 0x01, 74}, {0x00, 0xFF, 74}, {0xFF, 0x80, 75}, {0x00, 0x00, 73}};
    for (const Case &c : cases) {
        unsigned char blob[128] = {};
        // Fixed filler bytes make only the first byte of each number vary.
        std::fill(blob + 33, blob + 64, 0x11);
        std::fill(blob + 97, blob + 128, 0x22);
        blob[32] = c.rFirst;
        blob[96] = c.sFirst;
        qel::seal::DerBuilder builder;
        ASSERT_TRUE(qel::seal::AddSm2SignatureElement(builder, blob));
        const Bytes r(blob + 32, blob + 64), s(blob + 96, blob + 128);
        const Bytes pr = c.rFirst >= 0x80 ? qel::kit::Cat({{0}, r}) : r;
        // A zero first byte stays in place (length 73). Each number whose first byte is 0x80 or
        // above adds one byte of padding, so 0xFF and 0x80 give 75.
        const Bytes ps = c.sFirst >= 0x80 ? qel::kit::Cat({{0}, s}) : s;
        const Bytes expected = qel::kit::Bits(qel::kit::Seq({qel::kit::Int(pr), qel::kit::Int(ps)}));
        EXPECT_EQ(Bytes(builder.Data().begin(), builder.Data().end()), expected);
        EXPECT_EQ(builder.Size(), c.length);
    }
}

TEST_F(SignatureBuild, BuildsVersionFourExactlyAndItVerifies)
{
    for (DeviceKind kind : {DeviceKind::plain, DeviceKind::display}) {
        for (SealPlace place : {SealPlace::KeyFile, SealPlace::VendorRecord}) {
            SCOPED_TRACE(std::string(kind == DeviceKind::plain ? "plain" : "display") +
                         (place == SealPlace::KeyFile ? " key file" : " vendor data"));
            KeySetup setup;
            // Each of the four combinations gets its own serial, so each one provisions a separate
            // key.
            setup.serial =
                std::string(kind == DeviceKind::plain ? "P" : "D") + (place == SealPlace::KeyFile ? "F" : "V");
            setup.kind = kind;
            setup.place = place;
            auto key = Key(setup);
            // The key's seal and certificate must load before any build. The error text is printed
            // if loading fails.
            ASSERT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 1) << key->signature.ErrorText();
            const Built built = Build(key->signature, digest_);
            ASSERT_EQ(built.ok, 1) << key->signature.ErrorText();

            const Layout layout = ExpectExactLayout(built.bytes, seal_, world.signerCert, digest_, "All_File");
            const size_t w = layout.withoutSignature.size();
            const size_t bigW = qel::kit::Tlv(qel::kit::tag::Sequence, Bytes(w)).size();
            // The queried size is SignatureBufferSize applied to the SEQUENCE-wrapped signed
            // parts, taken before the signature's own length is known.
            EXPECT_EQ(static_cast<size_t>(built.queried), (bigW + 80) / 1024 * 1024 + 1024);
            EXPECT_LE(built.bytes.size(), static_cast<size_t>(built.queried));

            CASNSignature reader(built.bytes.data(), built.bytes.size(), true);
            EXPECT_EQ(reader.VerifyHash(digest_.data(), digest_.size()), 1) << reader.ErrorText();
            // An independent check: the kit's signer key verifies the rebuilt TBS against the r
            // and s that were read back.
            EXPECT_TRUE(world.signerKey.verify_message(layout.tbs, qel::kit::SignatureDer(layout.blob)));
        }
    }
}

TEST_F(SignatureBuild, TbsPartVerifiesWithTheOpensslTool)
{
    auto key = Key();
    ASSERT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 1);
    const Built built = Build(key->signature, digest_);
    ASSERT_EQ(built.ok, 1);
    const Layout layout = ExpectExactLayout(built.bytes, seal_, world.signerCert, digest_, "All_File");

    qel::test::TempDir dir;
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
    ASSERT_EQ(PEM_write_bio_PUBKEY(pem.get(), world.signerKey.pkey()), 1);
    char *data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied into the file before
    // the BIO is freed.
    const long size = BIO_get_mem_data(pem.get(), &data);
    qel::test::write_file(dir.file("signer.pem"), std::string(data, static_cast<size_t>(size)));
    const Bytes der = qel::kit::SignatureDer(layout.blob);
    qel::test::write_file(dir.file("signature.der"), std::string(der.begin(), der.end()));
    const auto verify = [&](const Bytes &tbs) {
        qel::test::write_file(dir.file("tbs.bin"), std::string(tbs.begin(), tbs.end()));
        // The openssl tool hashes the raw TBS with SM3 under the default distinguishing
        // identifier. Its exit status is 0 only when the signature verifies.
        const std::string command = "openssl pkeyutl -verify -pubin -inkey " + dir.file("signer.pem") +
                                    " -rawin -digest sm3 -pkeyopt distid:" SM2_DEFAULT_IDENTIFIER " -in " +
                                    dir.file("tbs.bin") + " -sigfile " + dir.file("signature.der") +
                                    " > /dev/null 2>&1";
        return std::system(command.c_str());
    };
    EXPECT_EQ(verify(layout.tbs), 0);
    Bytes tampered = layout.tbs;
    tampered.back() ^= 1;
    // Changing one bit of TBS_Sign must make the tool refuse the same signature.
    EXPECT_NE(verify(tampered), 0);
}

TEST_F(SignatureBuild, LongPropertyTextGetsALongLength)
{
    auto key = Key();
    ASSERT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 1);
    const std::string property(200, 'p');
    const Built built = Build(key->signature, digest_, property.c_str());
    ASSERT_EQ(built.ok, 1);
    // IA5String tag 0x16, then the long-form length 0x81 0xC8, which is one length byte giving
    // 200.
    const Bytes header = {0x16, 0x81, 0xC8};
    EXPECT_NE(std::search(built.bytes.begin(), built.bytes.end(), header.begin(), header.end()), built.bytes.end());
    ExpectExactLayout(built.bytes, seal_, world.signerCert, digest_, property);
}

TEST_F(SignatureBuild, BuildsOverFileRangesHashedOnTheKey)
{
    auto key = Key();
    ASSERT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 1);
    qel::test::TempDir dir;
    std::string content(150000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    qel::test::write_file(dir.file("doc"), content);
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(dir.file("doc").c_str(), "rb"), std::fclose);
    ByteRangeList second = {120000, 30000, nullptr};
    // Two chained ranges, 0–90000 and 120000–150000. The second ends exactly at the end of the
    // file.
    ByteRangeList first = {0, 90000, &second};
    const unsigned char *out = nullptr;
    int queried = 0, length = 0;
    // As with hashes, a first call without ranges or file only reports the buffer size.
    ASSERT_EQ(key->signature.BuildFromFileRanges(false, 0, nullptr, qel::kit::kKeyPin, nullptr, nullptr, out, queried),
              1);
    ASSERT_EQ(key->signature.BuildFromFileRanges(false, 0, nullptr, qel::kit::kKeyPin, &first, file.get(), out, length),
              1)
        << key->signature.ErrorText();
    EXPECT_LE(length, queried);
    const Bytes built(out, out + length);
    CASNSignature reader(built.data(), built.size(), true);
    EXPECT_EQ(reader.VerifyFileRanges(&first, file.get()), 1) << reader.ErrorText();
    // The range shifted by one byte still fits in the file, but covers different bytes, so the
    // digest no longer matches.
    second.offset = 119999;
    CASNSignature moved(built.data(), built.size(), true);
    EXPECT_EQ(moved.VerifyFileRanges(&first, file.get()), 0);
    EXPECT_EQ(moved.ErrorCode(), qel::seal::DIGEST_MISMATCH);
    // 149990+30000 runs past the 150000-byte file, so building fails on the read.
    second.offset = 149990;
    EXPECT_EQ(key->signature.BuildFromFileRanges(false, 0, nullptr, qel::kit::kKeyPin, &first, file.get(), out, length),
              0);
    EXPECT_EQ(key->signature.ErrorCode(), qel::seal::SKF_READ_FILE_ERROR);
}

TEST_F(SignatureBuild, RepeatedBuildsReuseTheBufferAndOneReferenceTime)
{
    auto key = Key();
    ASSERT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 1);
    const unsigned char *first = nullptr;
    const unsigned char *second = nullptr;
    int length = 0;
    ASSERT_EQ(key->signature.BuildFromHash(false, 0, nullptr, qel::kit::kKeyPin, digest_.data(), "All_File", first,
                                           length),
              1);
    // The bytes are copied now, because the second build writes into the same buffer.
    const Bytes earlier(first, first + length);
    const std::string reference = key->signature.ReferenceTime();
    // Waiting over one second guarantees that the second timeInfo, which has one-second
    // resolution, differs from the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(key->signature.BuildFromHash(false, 0, nullptr, qel::kit::kKeyPin, digest_.data(), "All_File", second,
                                           length),
              1);
    // Both builds hand back the same buffer pointer, while the reference time stays as it was
    // first set.
    EXPECT_EQ(first, second);
    EXPECT_EQ(key->signature.ReferenceTime(), reference);
    const Layout a = ExpectExactLayout(earlier, seal_, world.signerCert, digest_, "All_File");
    const Layout b = ExpectExactLayout(Bytes(second, second + length), seal_, world.signerCert, digest_, "All_File");
    EXPECT_NE(a.tbs, b.tbs); // the timeInfo is taken afresh
}

TEST_F(SignatureBuild, WrongPinFailsLoadingAndBuildingWithThePinCode)
{
    auto key = Key();
    EXPECT_EQ(key->signature.LoadFromKey("87654321"), 0);
    // A wrong PIN is reported with its own key error code and text, and the key stays unloaded.
    EXPECT_EQ(key->signature.ErrorCode(), uint32_t{SAR_PIN_INCORRECT});
    EXPECT_EQ(key->signature.ErrorText(), "pin 不正确");
    EXPECT_FALSE(key->signature.IsLoaded());

    ASSERT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 1);
    // Both the size query (null digest) and a real build must fail on the wrong PIN.
    const unsigned char *digests[] = {nullptr, digest_.data()};
    for (const unsigned char *digest : digests) {
        const unsigned char *out = nullptr;
        int length = -1;
        EXPECT_EQ(key->signature.BuildFromHash(false, 0, nullptr, "87654321", digest, "All_File", out, length), 0);
        EXPECT_EQ(key->signature.ErrorCode(), uint32_t{SAR_PIN_INCORRECT});
        EXPECT_EQ(key->signature.ErrorText(), "pin 不正确");
        // On failure, out and the -1 sentinel in length are left untouched.
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, -1);
    }
}

TEST_F(SignatureBuild, LoadingChecksTheSealTheCertificateAndTheirMatch)
{
    qel::kit::CertSpec expiredSpec;
    expiredSpec.notAfter = "20210101000000Z";
    const qel::kit::Sm2Key otherKey;
    const Bytes expired = world.sender.Issue(expiredSpec, otherKey);
    // A seal whose list holds only the expired certificate does not list the default signer.
    qel::kit::SealSpec listsExpired = world.DefaultSealSpec();
    listsExpired.certList = {expired};
    qel::kit::SealSpec pastSeal = world.DefaultSealSpec();
    pastSeal.validEnd = "20210101000000Z";
    qel::kit::SealSpec huge = world.DefaultSealSpec();
    huge.pictureData = Bytes(100000, 0x42);
    qel::kit::SealSpec noPicture = world.DefaultSealSpec();
    noPicture.pictureData = {};

    struct Case {
        const char *what;
        KeySetup setup;
        uint32_t code;
    };
    // Turns a lambda that edits a default KeySetup into a ready setup value.
    const auto with = [](auto change) {
        KeySetup setup;
        change(setup);
        return setup;
    };
    const Case cases[] = {
        {"seal not listing the signer", with([&](KeySetup &s) { s.seal = world.Seal(listsExpired); }),
         qel::seal::CERT_NOT_IN_SEAL},
        {"expired signer certificate", with([&](KeySetup &s) {
             // Here the listed certificate and its key are both on the device, so the list matches
             // and only the past notAfter fails.
             s.seal = world.Seal(listsExpired);
             s.key = otherKey;
             s.certificate = expired;
         }),
         qel::seal::CERT_EXPIRED},
        {"expired seal", with([&](KeySetup &s) { s.seal = world.Seal(pastSeal); }),
         qel::seal::CONFIRM_TIMEOUT_OR_SEAL_EXPIRED},
        {"seal text larger than the seal buffer", with([&](KeySetup &s) { s.seal = world.Seal(huge); }),
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"seal without picture data", with([&](KeySetup &s) { s.seal = world.Seal(noPicture); }),
         qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"no seal", with([](KeySetup &s) { s.place = SealPlace::None; }), qel::seal::NO_DISPLAY_OR_BAD_DATA},
        {"two files", with([](KeySetup &s) {
             // A second file on the key next to the seal makes loading fail with the several-files
             // code.
             s.extraFiles = {{"more", qel::kit::Raw("AAAA")}};
         }),
         qel::seal::SEVERAL_SEAL_FILES},
    };
    int serial = 0;
    // Each case is taken by value because its serial is set inside the loop.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // Serials L1, L2 and so on keep each case's provisioned key separate.
        c.setup.serial = "L" + std::to_string(++serial);
        auto key = Key(c.setup);
        EXPECT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 0);
        EXPECT_EQ(key->signature.ErrorCode(), c.code) << key->signature.ErrorText();
        EXPECT_FALSE(key->signature.IsLoaded());
        const unsigned char *out = nullptr;
        int length = 0;
        // After a failed load, building must fail as well.
        EXPECT_EQ(key->signature.BuildFromHash(false, 0, nullptr, qel::kit::kKeyPin, digest_.data(), "All_File", out,
                                               length),
                  0);
    }
}

TEST_F(SignatureBuild, LoadedKeyHandsOutItsSealAndOrganisation)
{
    auto key = Key();
    ASSERT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 1);

    int length = 0;
    // A null buffer only reports the name's length. The name is exactly "Test Org" with no
    // terminator counted.
    ASSERT_EQ(key->signature.CopyOrganizationName(nullptr, length), 1);
    std::string organisation(static_cast<size_t>(length), '\0');
    int small = length - 1;
    // A buffer one byte short is refused.
    EXPECT_EQ(key->signature.CopyOrganizationName(organisation.data(), small), 0);
    ASSERT_EQ(key->signature.CopyOrganizationName(organisation.data(), length), 1);
    EXPECT_EQ(organisation, "Test Org");

    const std::string name = world.DefaultSealSpec().name;
    std::string buffer(name.size(), '\0');
    // The buffer is exactly the seal name's size and holds no terminator.
    SealInfo info = {0, static_cast<int>(buffer.size()), buffer.data()};
    ASSERT_EQ(key->signature.CopySealInfo(&info), 1);
    EXPECT_EQ(buffer, name);
    EXPECT_EQ(info.type, 1);

    const Bytes pictureData = world.DefaultSealSpec().pictureData;
    Bytes picture(pictureData.size());
    SealPicture out = {{}, static_cast<int>(picture.size()) - 1, picture.data(), 0, 0};
    // One byte short is refused, and the buffer must still be all zeros afterwards.
    EXPECT_EQ(key->signature.CopySealPicture(&out), 0) << "one byte short of the picture";
    EXPECT_EQ(picture, Bytes(pictureData.size()));
    out.length = static_cast<int>(picture.size());
    ASSERT_EQ(key->signature.CopySealPicture(&out), 1);
    EXPECT_EQ(picture, pictureData);
    EXPECT_STREQ(out.type, "png");
    EXPECT_EQ(out.width, 300);
    EXPECT_EQ(out.height, 200);
}

TEST_F(SignatureBuild, InteractiveBuildFollowsTheHolder)
{
    const std::string display = "sign contract.pdf";
    const auto *text = reinterpret_cast<const unsigned char *>(display.data());
    struct Case {
        DeviceKind kind;
        std::vector<uint16_t> answers;
        int ok;
        uint32_t code;
    } cases[] = {
        {DeviceKind::display, {0x9001, 0x900A}, 1, 0},
        {DeviceKind::display, {0x9001, 0x900C}, 0, qel::seal::SIGN_CANCELLED},
        {DeviceKind::plain, {}, 0, qel::seal::NO_DISPLAY_OR_BAD_DATA},
    };
    int serial = 0;
    for (const Case &c : cases) {
        // The trace shows the case index 0, 1 or 2, because serial is incremented only afterwards.
        SCOPED_TRACE(serial);
        KeySetup setup;
        setup.serial = "I" + std::to_string(++serial);
        setup.kind = c.kind;
        setup.confirmation = c.answers;
        auto key = Key(setup);
        ASSERT_EQ(key->signature.LoadFromKey(qel::kit::kKeyPin), 1);
        const unsigned char *out = nullptr;
        int length = 0;
        // The display text is passed with its byte length, and interactive is set to true.
        EXPECT_EQ(key->signature.BuildFromHash(true, static_cast<uint32_t>(display.size()), text, qel::kit::kKeyPin,
                                               digest_.data(), "All_File", out, length),
                  c.ok);
        EXPECT_EQ(key->signature.ErrorCode(), c.code);
        if (c.ok) {
            CASNSignature reader(out, static_cast<size_t>(length), true);
            EXPECT_EQ(reader.VerifyHash(digest_.data(), digest_.size()), 1);
        }
    }
}

} // namespace
