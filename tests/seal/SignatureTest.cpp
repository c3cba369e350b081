/*
 * Tests CASNSignature parsing and verification against signatures that the kit's SealWorld encodes
 * from a SignatureSpec. Each fixture holds a SealWorld and a default spec. A test edits the spec,
 * has the world build the signature, and wraps the bytes in a CASNSignature: the third constructor
 * argument is true for DER and false for hex text. Every check reads back a 1/0 answer and then
 * the object's ErrorCode and ErrorText. The tests cover digest verification, the two algorithm
 * encodings, refusals with exact codes and texts, signing-time checks, file ranges, the seal and
 * signer copies, and the time stamp.
 */
#include "seal/signature/CASNSignature.h"
#include "seal/errors/ErrorCodes.h"

#include "keys/nimbre/Nimbre.h"
#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using qel::kit::Bytes;
using qel::kit::SignatureSpec;
using qel::seal::CASNSignature;

// One verification's answer together with the code and text the object held right after it, so a
// table of cases can compare all three at once.
struct Result {
    int ok;
    uint32_t code;
    std::string text;
};

Result VerifyHash(const Bytes &signature, const Bytes &digest)
{
    // The true flag treats the buffer as DER. Code and text are read from this same object, so
    // they describe this VerifyHash call and no earlier one.
    CASNSignature s(signature.data(), signature.size(), true);
    const int ok = s.VerifyHash(digest.data(), digest.size());
    return {ok, s.ErrorCode(), s.ErrorText()};
}

std::string Hex(const Bytes &bytes, bool upper)
{
    // to_hex output is upper-cased afterwards so that tests can feed both letter cases. The cast
    // to unsigned char keeps std::toupper away from negative char values, which it does not
    // accept.
    std::string hex = qel::test::to_hex(bytes);
    if (upper)
        for (char &c : hex)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

class SignatureFixture : public ::testing::Test {
protected:
    // Declared before spec_ on purpose: members are built in declaration order, and spec_'s
    // initializer calls world_.
    qel::kit::SealWorld world_;
    SignatureSpec spec_ = world_.DefaultSignatureSpec();
};

using SignatureVerify = SignatureFixture;

TEST_F(SignatureVerify, AcceptsBothAlgorithmFormsAndTellsThemApart)
{
    // false builds the bare-OID form and true builds the AlgorithmIdentifier form. Both must
    // verify, and ReadVersion must tell them apart.
    for (bool sequence : {false, true}) {
        SCOPED_TRACE(sequence ? "AlgorithmIdentifier" : "bare OID");
        spec_.sequenceAlgorithm = sequence;
        const Bytes signature = world_.Signature(spec_);
        const Result r = VerifyHash(signature, spec_.dataHash);
        EXPECT_EQ(r.ok, 1) << r.text;
        EXPECT_EQ(r.code, 0u);
        CASNSignature s(signature.data(), signature.size(), true);
        // 0xEE is neither 0 nor 1, so a form that ReadVersion never wrote fails the check below.
        unsigned char form = 0xEE;
        ASSERT_EQ(s.ReadVersion(form), 1);
        // ReadVersion reports 0 for the AlgorithmIdentifier form and 1 for the bare OID.
        EXPECT_EQ(form, sequence ? 0 : 1);
    }
}

TEST_F(SignatureVerify, HexTextInEitherCaseReadsLikeTheBytes)
{
    const Bytes signature = world_.Signature(spec_);
    for (bool upper : {false, true}) {
        const std::string hex = Hex(signature, upper);
        // With false, the constructor decodes hex text itself; letter case must not change the
        // result.
        CASNSignature s(reinterpret_cast<const unsigned char *>(hex.data()), hex.size(), false);
        EXPECT_EQ(s.VerifyHash(spec_.dataHash.data(), spec_.dataHash.size()), 1) << s.ErrorText();
    }
    // One extra digit makes the text odd in length, so it cannot decode into whole bytes.
    const std::string odd = Hex(signature, false) + "0";
    CASNSignature s(reinterpret_cast<const unsigned char *>(odd.data()), odd.size(), false);
    // The error is already set by the constructor, before any verify call, and its text differs
    // from the one the parse failures in the refusal table report.
    EXPECT_EQ(s.ErrorCode(), qel::seal::NO_DISPLAY_OR_BAD_DATA);
    EXPECT_EQ(s.ErrorText(), "数据不正确");
    // Verifying afterwards still fails and keeps the constructor's code rather than overwriting
    // it.
    EXPECT_EQ(s.VerifyHash(spec_.dataHash.data(), spec_.dataHash.size()), 0);
    EXPECT_EQ(s.ErrorCode(), qel::seal::NO_DISPLAY_OR_BAD_DATA);
}

// Each case must verify to 0 with its exact code and text. Cases that fail inside the signature
// check itself carry an empty text.
TEST_F(SignatureVerify, RefusesWhatDoesNotHold)
{
    // A key that no seal lists, used to sign an otherwise identical spec.
    qel::kit::Sm2Key stranger;
    const Bytes good = world_.Signature(spec_);
    Bytes otherDigest = spec_.dataHash;
    // Flips the low bit of the last byte, so the digest differs from the signed dataHash by one
    // bit.
    otherDigest[31] ^= 1;
    Bytes changedDigest = spec_.dataHash;
    // Flips byte 0, the same edit the resigned case makes to dataHash, so digest and embedded hash
    // agree and only the signature value can fail.
    changedDigest[0] ^= 1;
    const auto signedBy = [&](const SignatureSpec &spec, const qel::kit::Sm2Key &key) {
        return qel::kit::MakeSignature(spec, key);
    };
    // Copies spec_ and applies edit, which may use world_, before the world encodes the result.
    const auto edited = [&](void (*edit)(SignatureSpec &, const qel::kit::SealWorld &)) {
        SignatureSpec spec = spec_;
        edit(spec, world_);
        return world_.Signature(spec);
    };
    // The signature value of good over a TBS_Sign changed afterwards.
    const auto resigned = [&](void (*edit)(SignatureSpec &, const qel::kit::SealWorld &)) {
        SignatureSpec spec = spec_;
        // Computed from spec_, not from spec, so the value matches the TBS_Sign as it stood before
        // edit runs.
        spec.signatureValue = qel::kit::SignValue(world_.signerKey, qel::kit::MakeTbsSign(spec_));
        edit(spec, world_);
        return world_.Signature(spec);
    };
    const struct {
        const char *name;
        Bytes signature;
        Bytes digest;
        uint32_t code;
        const char *text;
    } cases[] = {
        {"another digest", good, otherDigest, qel::seal::DIGEST_MISMATCH, "原文杂凑值不正确"},
        {"a 31-byte digest", good, Bytes(spec_.dataHash.begin(), spec_.dataHash.end() - 1), qel::seal::DIGEST_MISMATCH,
         "原文杂凑值不正确"},
        {"digest changed after signing",
         resigned([](SignatureSpec &s, const qel::kit::SealWorld &) { s.dataHash[0] ^= 1; }), changedDigest,
         NIMBRE_VERIFY_FAILED, ""},
        {"time changed after signing",
         resigned([](SignatureSpec &s, const qel::kit::SealWorld &) { s.timeInfo = "20240615120001Z"; }),
         spec_.dataHash, NIMBRE_VERIFY_FAILED, ""},
        {"signed by another key", signedBy(spec_, stranger), spec_.dataHash, NIMBRE_VERIFY_FAILED, ""},
        {"signer not listed in the seal", edited([](SignatureSpec &s, const qel::kit::SealWorld &w) {
             // A seal whose list holds only makerCert, so the signer's certificate is absent from
             // it.
             qel::kit::SealSpec seal = w.DefaultSealSpec();
             seal.certList = {w.makerCert};
             s.seal = w.Seal(seal);
         }),
         spec_.dataHash, qel::seal::CERT_NOT_IN_SEAL, "证书不匹配"},
        {"seal not yet valid at the signing time", edited([](SignatureSpec &s, const qel::kit::SealWorld &w) {
             qel::kit::SealSpec seal = w.DefaultSealSpec();
             // The seal's validity starts later than the signing time. The expected code shows
             // that a not-yet-valid seal is reported like an expired one.
             seal.validStart = "20240701000000Z";
             s.seal = w.Seal(seal);
         }),
         spec_.dataHash, qel::seal::CONFIRM_TIMEOUT_OR_SEAL_EXPIRED, "电子印章过期"},
        {"another algorithm", edited([](SignatureSpec &s, const qel::kit::SealWorld &) {
             // Only an exact OID match passes: both a changed last arc and an extra arc must fail,
             // so a prefix comparison would not be enough.
             s.algorithm = qel::kit::Oid("1.2.156.10197.1.502");
         }),
         spec_.dataHash, qel::seal::NO_DISPLAY_OR_BAD_DATA, "数据错误"},
        {"the OID with one more arc", edited([](SignatureSpec &s, const qel::kit::SealWorld &) {
             s.algorithm = qel::kit::Oid("1.2.156.10197.1.501.1");
         }),
         spec_.dataHash, qel::seal::NO_DISPLAY_OR_BAD_DATA, "数据错误"},
        {"a signature value of 65 bytes", edited([](SignatureSpec &s, const qel::kit::SealWorld &) {
             // Keeps the leading 0x00 but follows it with 65 filler bytes instead of a SEQUENCE of
             // two INTEGERs like the next case.
             s.signatureValue = qel::kit::Cat({{0x00}, Bytes(65, 0x30)});
         }),
         spec_.dataHash, qel::seal::NO_DISPLAY_OR_BAD_DATA, "数据错误"},
        {"an r of 33 significant bytes", edited([](SignatureSpec &s, const qel::kit::SealWorld &) {
             // r has 33 bytes of 0x01, with no leading zero, so its value really needs 33 bytes.
             // It must be refused as bad data, not cut down to 32.
             s.signatureValue =
                 qel::kit::Cat({{0x00},
                                qel::kit::Seq({qel::kit::Int(Bytes(33, 0x01)), qel::kit::Int(Bytes(32, 0x01))})});
         }),
         spec_.dataHash, qel::seal::NO_DISPLAY_OR_BAD_DATA, "数据错误"},
        {"a time text of 32 characters",
         edited([](SignatureSpec &s, const qel::kit::SealWorld &) { s.timeInfo = std::string(31, '2') + "Z"; }),
         spec_.dataHash, qel::seal::NO_DISPLAY_OR_BAD_DATA, "数据错误"},
        {"a time text with a zero byte", edited([](SignatureSpec &s, const qel::kit::SealWorld &) {
             // The literal is split because "\0" followed by "615" would read as a single octal
             // escape. The explicit length 15 (4 + 1 + 10) keeps the zero byte inside the string.
             s.timeInfo = std::string("2024\0"
                                      "615120000Z",
                                      15);
         }),
         spec_.dataHash, qel::seal::NO_DISPLAY_OR_BAD_DATA, "数据错误"},
    };
    for (const auto &c : cases) {
        // Names the failing case in the gtest output.
        SCOPED_TRACE(c.name);
        const Result r = VerifyHash(c.signature, c.digest);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST_F(SignatureVerify, EveryCheckUsesTheSigningTime)
{
    // A signer certificate that expired after the signing time, checked a year later.
    qel::kit::CertSpec cert;
    // The certificate is valid only during 2023, and the first signing time falls inside that
    // range.
    cert.notBefore = "20230101000000Z";
    cert.notAfter = "20240101000000Z";
    spec_.signerCertificate = world_.sender.Issue(cert, world_.signerKey);
    qel::kit::SealSpec seal = world_.DefaultSealSpec();
    // The seal lists this new certificate, so listing cannot fail and only the time decides.
    seal.certList = {spec_.signerCertificate};
    spec_.seal = world_.Seal(seal);
    spec_.timeInfo = "20230615120000Z";
    EXPECT_EQ(VerifyHash(world_.Signature(spec_), spec_.dataHash).ok, 1);

    // Same certificate and seal, with a signing time after notAfter. The expected CERT_EXPIRED
    // shows that validity is judged at timeInfo.
    spec_.timeInfo = "20240615120000Z";
    const Result r = VerifyHash(world_.Signature(spec_), spec_.dataHash);
    EXPECT_EQ(r.code, qel::seal::CERT_EXPIRED);
}

// A file and the ranges of it that a signature covers.
class SignatureFileRanges : public SignatureFixture {
protected:
    SignatureFileRanges()
    {
        // 70,200 bytes where byte i is (i*7) mod 256, so a shifted or lengthened range changes the
        // digest.
        content_ = Bytes(70000 + 200, 0);
        for (size_t i = 0; i < content_.size(); ++i)
            content_[i] = static_cast<unsigned char>(i * 7);
        qel::test::write_file(path_, std::string(content_.begin(), content_.end()));
        file_ = std::fopen(path_.c_str(), "rb");
        // The ranges are [0, 40000) and [40100, 70100), linked by the next pointer. They skip 100
        // bytes in the middle and leave 100 bytes after the end of the second range.
        ranges_[0] = {0, 40000, &ranges_[1]};
        ranges_[1] = {40100, 30000, nullptr};
    }
    // The destructor body runs before the members are destroyed, so the file is closed before dir_
    // removes its directory.
    ~SignatureFileRanges() override { std::fclose(file_); }

    // What the signature covers: the two ranges, 70,000 bytes in all.
    Bytes Covered() const
    {
        // Mirrors ranges_ by hand; it must be kept in step if the constructor's offsets change.
        return qel::kit::Cat({Bytes(content_.begin(), content_.begin() + 40000),
                              Bytes(content_.begin() + 40100, content_.begin() + 70100)});
    }

    Result Verify(const Bytes &signature)
    {
        // The verification reads the ranges from file_ itself.
        CASNSignature s(signature.data(), signature.size(), true);
        const int ok = s.VerifyFileRanges(ranges_, file_);
        return {ok, s.ErrorCode(), s.ErrorText()};
    }

    // dir_ must stay declared before path_, whose initializer calls it.
    qel::test::TempDir dir_;
    std::string path_ = dir_.file("document.pdf");
    Bytes content_;
    FILE *file_ = nullptr;
    ByteRangeList ranges_[2];
};

TEST_F(SignatureFileRanges, TheBareOidFormDigestsWithZTheOtherWithout)
{
    Nimbre nimbre;
    const auto point = world_.signerKey.public_key();
    const Bytes covered = Covered();
    // withZ is the SM3 digest after the Z step, computed from the signer's public point and the
    // default SM2 identifier; GetHash returns 0 on success. plain is a bare SM3 digest computed by
    // OpenSSL.
    Bytes withZ(32), plain = qel::test::openssl_sm3(covered);
    ASSERT_EQ(nimbre.GetHash(covered.data(), covered.size(), point.data(), withZ.data(),
                             reinterpret_cast<const unsigned char *>(SM2_DEFAULT_IDENTIFIER),
                             SM2_DEFAULT_IDENTIFIER_LENGTH),
              0u);

    spec_.dataHash = withZ;
    // The default spec is in the bare-OID form here, which accepts the digest with Z.
    EXPECT_EQ(Verify(world_.Signature(spec_)).ok, 1);
    spec_.sequenceAlgorithm = true;
    // The AlgorithmIdentifier form hashes without Z, so the same embedded digest no longer
    // matches.
    EXPECT_EQ(Verify(world_.Signature(spec_)).code, qel::seal::DIGEST_MISMATCH);
    spec_.dataHash = plain;
    EXPECT_EQ(Verify(world_.Signature(spec_)).ok, 1);

    // 30,001 bytes still fit in the file (which ends at 70,200) but cover one more byte, so the
    // digest changes.
    ranges_[1].length += 1;
    EXPECT_EQ(Verify(world_.Signature(spec_)).code, qel::seal::DIGEST_MISMATCH);
    // 30,101 bytes would end at 70,201, one byte past the file. A short read is reported as a read
    // error, not as a mismatch.
    ranges_[1].length += 100; // past the end of the file
    EXPECT_EQ(Verify(world_.Signature(spec_)).code, qel::seal::SKF_READ_FILE_ERROR);

    // A 33-byte embedded digest, with the ranges restored, is refused as bad input with its own
    // text before any comparison.
    spec_.dataHash = Bytes(33, 0x11);
    ranges_[1].length = 30000;
    const Result r = Verify(world_.Signature(spec_));
    EXPECT_EQ(r.code, qel::seal::NO_DISPLAY_OR_BAD_DATA);
    EXPECT_EQ(r.text, "输入数据错误");
}

using SignatureSealAndSigner = SignatureFixture;

TEST_F(SignatureSealAndSigner, KeepsWhatTheCopiesHandOut)
{
    const Bytes signature = world_.Signature(spec_);
    const std::string hex = Hex(signature, true);
    // The same checks run on DER input and on upper-case hex input.
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "DER" : "hex");
        CASNSignature s(binary ? signature.data() : reinterpret_cast<const unsigned char *>(hex.data()),
                        binary ? signature.size() : hex.size(), binary);
        // false keeps the trust-chain check on; see the next test.
        ASSERT_EQ(s.VerifySealAndSigner(false), 1) << s.ErrorText();

        CertInfo info{};
        ASSERT_EQ(s.CopyCertInfo(&info), 1);
        EXPECT_EQ(Bytes(info.certificate, info.certificate + info.certificateLength), world_.signerCert);
        EXPECT_EQ(std::string(info.subject, info.subjectLength), "cn=Test Signer,o=Test Org,c=CN");

        const std::string name = "测试专用章";
        char buffer[64] = {};
        SealInfo sealInfo{0, 0, nullptr};
        // With a null buffer, the call fills in only the type and the needed length.
        ASSERT_EQ(s.CopySealInfo(&sealInfo), 1);
        EXPECT_EQ(sealInfo.type, 1);
        // The length counts UTF-8 bytes, not characters.
        EXPECT_EQ(sealInfo.length, static_cast<int>(name.size()));
        // A buffer one byte short returns 0 but still reports the type and writes nothing into the
        // buffer.
        sealInfo = {0, static_cast<int>(name.size()) - 1, buffer};
        EXPECT_EQ(s.CopySealInfo(&sealInfo), 0);
        EXPECT_EQ(sealInfo.type, 1);
        EXPECT_EQ(buffer[0], 0);
        sealInfo = {0, static_cast<int>(name.size()), buffer};
        ASSERT_EQ(s.CopySealInfo(&sealInfo), 1);
        // The name is copied without a terminating zero, so the length bounds the comparison.
        EXPECT_EQ(std::string(buffer, sealInfo.length), name);

        const Bytes data = world_.DefaultSealSpec().pictureData;
        SealPicture picture{};
        // With data still null, only the length is filled in.
        ASSERT_EQ(s.CopySealPicture(&picture), 1);
        EXPECT_EQ(picture.length, static_cast<int>(data.size()));
        EXPECT_EQ(picture.width, 0) << "length only";
        // Sized exactly to the reported length; the width and height arrive only with this copying
        // call.
        Bytes pixels(picture.length);
        picture.data = pixels.data();
        ASSERT_EQ(s.CopySealPicture(&picture), 1);
        EXPECT_EQ(pixels, data);
        EXPECT_STREQ(picture.type, "png");
        EXPECT_EQ(picture.width, 300);
        EXPECT_EQ(picture.height, 200);
        // A null destination is refused.
        EXPECT_EQ(s.CopyCertInfo(nullptr), 0);
    }
}

TEST_F(SignatureSealAndSigner, ChecksTheSealNotTheSigner)
{
    qel::kit::CertSpec expired;
    expired.notAfter = "20210101000000Z";
    // The signer certificate expired in 2021, yet the check below passes: this call judges the
    // seal and the chain, not the signer's validity.
    spec_.signerCertificate = world_.sender.Issue(expired, world_.signerKey);
    qel::kit::SealSpec seal = world_.DefaultSealSpec();
    seal.certList = {spec_.signerCertificate};
    spec_.seal = world_.Seal(seal);
    const Bytes signature = world_.Signature(spec_);
    CASNSignature s(signature.data(), signature.size(), true);
    EXPECT_EQ(s.VerifySealAndSigner(false), 1) << s.ErrorText();

    // Removes a root from the trust folder, so a full chain check can no longer complete.
    std::filesystem::remove(world_.TrustFolder() + "/userRoot.cer");
    CASNSignature withChain(signature.data(), signature.size(), true);
    // With false the chain is checked, and the missing root fails it.
    EXPECT_EQ(withChain.VerifySealAndSigner(false), 0);
    EXPECT_EQ(withChain.ErrorCode(), qel::seal::TRUST_ROOT_MISSING);
    CASNSignature withoutChain(signature.data(), signature.size(), true);
    // true skips the chain check, so the missing root no longer matters.
    EXPECT_EQ(withoutChain.VerifySealAndSigner(true), 1);

    // A seal from the default spec does not list the certificate issued above, so listing still
    // fails even with the chain check skipped.
    spec_.seal = world_.Seal(world_.DefaultSealSpec()); // lists the other signer certificate
    const Bytes unlisted = world_.Signature(spec_);
    CASNSignature notListed(unlisted.data(), unlisted.size(), true);
    EXPECT_EQ(notListed.VerifySealAndSigner(true), 0);
    EXPECT_EQ(notListed.ErrorCode(), qel::seal::CERT_NOT_IN_SEAL);
}

TEST_F(SignatureSealAndSigner, ReadsTheSignerCertificateWithoutChecks)
{
    qel::kit::SealSpec seal = world_.DefaultSealSpec();
    // An expired seal: ReadCertWithoutVerify must still hand out the signer certificate.
    seal.validEnd = "20210101000000Z";
    spec_.seal = world_.Seal(seal);
    const Bytes signature = world_.Signature(spec_);
    CASNSignature s(signature.data(), signature.size(), true);
    CertInfo info{};
    ASSERT_EQ(s.ReadCertWithoutVerify(info), 1);
    // 65 bytes, the uncompressed form of the public point.
    EXPECT_EQ(info.publicKeyLength, 65);
    EXPECT_EQ(Bytes(info.certificate, info.certificate + info.certificateLength), world_.signerCert);
}

TEST_F(SignatureFixture, TimeStampIsTheElementAfterTheSignature)
{
    const Bytes stamp = qel::kit::Raw("time stamp token");
    const struct {
        const char *name;
        std::optional<Bytes> stamp;
    } cases[] = {{"none", std::nullopt}, {"present", stamp}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        spec_.timeStamp = c.stamp;
        const Bytes signature = world_.Signature(spec_);
        CASNSignature s(signature.data(), signature.size(), true);
        // 999 is a sentinel; a first call with a null buffer must overwrite it with the needed
        // length, which is 0 when there is no stamp.
        unsigned length = 999;
        ASSERT_EQ(s.CopyTimeStamp(nullptr, length), 1);
        // When a stamp is present, its element comes back as 0x00 followed by the token bytes.
        const Bytes expected = c.stamp ? qel::kit::Cat({{0x00}, *c.stamp}) : Bytes();
        ASSERT_EQ(length, expected.size());
        Bytes out(length + 1, 0xEE);
        if (length) {
            unsigned small = length - 1;
            // A buffer one byte short is refused.
            EXPECT_EQ(s.CopyTimeStamp(out.data(), small), 0);
        }
        ASSERT_EQ(s.CopyTimeStamp(out.data(), length), 1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), expected);
    }
}

} // namespace
