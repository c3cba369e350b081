// The "SHA1" method: detached PKCS#7 signatures from a PFX file, checked by
// OpenSSL, and the certificate record of a PKCS#7 blob.
#include "pdf_test_support.h"

#include <openssl/pkcs7.h>

#include <gtest/gtest.h>

#include <cstring>

namespace qel::test {
namespace {

// Encodes the whole PKCS#7 structure as DER. The buffer that i2d allocates is copied into Bytes
// and then released.
Bytes der_of(PKCS7 *p7)
{
    unsigned char *der = nullptr;
    int length = i2d_PKCS7(p7, &der);
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

// Returns null when the bytes are not a PKCS#7 structure. The caller owns the result.
PKCS7 *parse(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
}

class Pkcs7Signing : public ::testing::Test {
protected:
    // Each test gets a fresh self-signed RSA signer and a "signer.pfx" file protected by "secret"
    // in its own temporary directory.
    void SetUp() override
    {
        make_credentials(signer_, "PFX Signer");
        write_pfx(dir_.file("signer.pfx"), signer_, "secret");
    }

    // For the "SHA1" method the parameter slot carries the PFX path instead of signer_params, and
    // the fourth argument is its password. The page, rectangle and field name are fixed.
    int sign(Document &doc, const std::string &pfx, const char *password)
    {
        return dllVelinMSignDo(doc.get(), "SHA1", pfx.c_str(), password, 1, {100, 100, 200, 200}, "Signature1", "");
    }

    TempDir dir_;
    Credentials signer_;
};

TEST_F(Pkcs7Signing, DetachedSignatureVerifiesWithOpenSsl)
{
    Document doc(make_pdf(1));
    ASSERT_EQ(sign(doc, dir_.file("signer.pfx"), "secret"), 0);
    // Saving returns 1 on success, while signing returns 0, so the two checks expect different
    // values.
    ASSERT_EQ(doc.save(dir_.file("signed.pdf")), 1);

    Bytes saved = to_bytes_of(dir_.file("signed.pdf"));
    std::vector<long long> ranges = last_byte_range(saved);
    Bytes content = ranged_bytes(saved, ranges);
    // The signature is read from the saved bytes, not through the library, so OpenSSL checks
    // exactly what was written into the file.
    PKCS7 *p7 = parse(gap_signature(saved, ranges));
    ASSERT_NE(p7, nullptr);
    BIO *data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // PKCS7_NOVERIFY skips the chain check, which a self-signed signer would fail. Only the
    // signature over the ranged bytes is tested.
    EXPECT_EQ(PKCS7_verify(p7, nullptr, nullptr, data, nullptr, PKCS7_NOVERIFY | PKCS7_BINARY), 1);
    PKCS7_SIGNER_INFO *info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    // Despite the SHA-256 helpers elsewhere, the "SHA1" method must record SHA-1 as the signer's
    // digest.
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), NID_sha1);
    BIO_free(data);
    PKCS7_free(p7);
    EXPECT_TRUE(qpdf_accepts(dir_.file("signed.pdf")));

    verify_result result{};
    ASSERT_EQ(dllVelinMSignVerify(doc.get(), "SHA1", nullptr, "Signature1", &result), 0);
    EXPECT_EQ(result.cert_result, 4); // self-signed
    EXPECT_EQ(result.digest_result, 0);
    EXPECT_EQ(result.changed, 0);
    EXPECT_STREQ(result.cn, "PFX Signer");
}

TEST_F(Pkcs7Signing, WrongPasswordOrMissingFileSignsNothing)
{
    Document doc(make_pdf(1));

    // A wrong password and a missing file both give -3.
    EXPECT_EQ(sign(doc, dir_.file("signer.pfx"), "wrong"), -3);
    EXPECT_EQ(sign(doc, dir_.file("missing.pfx"), "secret"), -3);
    // The list call then answers -2 instead of a count, so neither failed attempt left a signature
    // behind.
    EXPECT_EQ(dllVelinMSignList(doc.get(), nullptr), -2);
}

// The signed file's /Contents replaced by a signature over the same bytes
// with another digest: MD5 signatures used to verify.
TEST_F(Pkcs7Signing, DigestsWeakerThanSha1AreADigestFailure)
{
    // One library-signed file is made, and each case below replaces only its /Contents, keeping
    // the same ranges and signed bytes.
    Document signer_doc(make_pdf(1));
    ASSERT_EQ(sign(signer_doc, dir_.file("signer.pfx"), "secret"), 0);
    ASSERT_EQ(signer_doc.save(dir_.file("signed.pdf")), 1);
    const Bytes saved = to_bytes_of(dir_.file("signed.pdf"));
    const std::vector<long long> ranges = last_byte_range(saved);
    const Bytes content = ranged_bytes(saved, ranges);

    struct Case {
        const char *digest;
        int digest_result;
    } cases[] = {{"MD5", 3}, {"SHA1", 0}, {"SHA256", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digest);
        BIO *data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
        PKCS7 *p7 = PKCS7_sign(nullptr, nullptr, nullptr, nullptr, PKCS7_PARTIAL | PKCS7_DETACHED | PKCS7_BINARY);
        ASSERT_NE(PKCS7_sign_add_signer(p7, signer_.cert, signer_.key, EVP_get_digestbyname(c.digest), PKCS7_BINARY),
                  nullptr);
        ASSERT_EQ(PKCS7_final(p7, data, PKCS7_DETACHED | PKCS7_BINARY), 1);
        std::string hex = to_hex(der_of(p7));
        PKCS7_free(p7);
        BIO_free(data);
        // The space for hex digits is the gap minus its '<' and '>'. Padding with '0' digits fills
        // it completely, so every byte offset stays valid and the zero padding matches what
        // gap_signature cuts off.
        const size_t room = static_cast<size_t>(ranges[2] - ranges[1] - 2);
        ASSERT_LE(hex.size(), room);
        hex.resize(room, '0');
        Bytes pdf = saved;
        std::copy(hex.begin(), hex.end(), pdf.begin() + ranges[1] + 1);

        Document doc(pdf);
        verify_result result{};
        // Verification itself still returns 0, and the digest's strength shows only in
        // digest_result: 3 for MD5, 0 for SHA-1 and SHA-256.
        ASSERT_EQ(dllVelinMSignVerify(doc.get(), "SHA1", nullptr, "Signature1", &result), 0);
        EXPECT_EQ(result.digest_result, c.digest_result);
        EXPECT_EQ(result.changed, 0);
    }
}

TEST(Pkcs7CertInfo, DescribesTheLastCertificateOfTheBlob)
{
    Credentials ca, leaf;
    make_credentials(ca, "Root CA");
    make_credentials(leaf, "张三", &ca);
    STACK_OF(X509) *extra = sk_X509_new_null();
    sk_X509_push(extra, ca.cert);
    BIO *data = BIO_new_mem_buf("data", 4);
    PKCS7 *p7 = PKCS7_sign(leaf.cert, leaf.key, extra, data, PKCS7_DETACHED | PKCS7_BINARY);
    ASSERT_NE(p7, nullptr);
    Bytes blob = der_of(p7);
    // The set is in DER order: ask OpenSSL which certificate comes last.
    X509 *last = sk_X509_value(p7->d.sign->cert, sk_X509_num(p7->d.sign->cert) - 1);
    bool last_is_leaf = X509_cmp(last, leaf.cert) == 0;

    pkcs7_cert_info info{};
    // The session argument is null, so this call reads only the blob. Success here is reported as
    // 7.
    ASSERT_EQ(dllVelinMGetCertFromSignature(nullptr, "SHA1", blob.data(), static_cast<int>(blob.size()), &info), 7);

    EXPECT_EQ(info.version, 3);
    EXPECT_STREQ(info.sig_alg, "1.2.840.113549.1.1.5");
    EXPECT_EQ(info.serial_length, 4);
    int serial = 0;
    std::memcpy(&serial, info.serial, 4);
    EXPECT_EQ(serial, last_is_leaf ? 2 : 1);
    EXPECT_EQ(std::string(info.subject), last_is_leaf ? "C=CN, CN=张三" : "C=CN, CN=Root CA");
    EXPECT_EQ(info.subject_length, static_cast<int>(std::strlen(info.subject)));
    EXPECT_STREQ(info.issuer, "C=CN, CN=Root CA");
    EXPECT_EQ(info.public_key_length, 270); // RSA-2048 SubjectPublicKey bits
    EXPECT_EQ(info.signature_length, 256);
    // UTCTime has the form YYMMDDHHMMSSZ, so its 13th character, index 12, is 'Z'.
    EXPECT_EQ(info.not_before[12], 'Z');

    BIO_free(data);
    PKCS7_free(p7);
    sk_X509_free(extra);
}

TEST(Pkcs7CertInfo, EscapedSubjectBytesComeBackWhole)
{
    Credentials ca, leaf;
    make_credentials(ca, "CA");
    make_credentials(leaf, "王张", &ca);
    BIO *data = BIO_new_mem_buf("data", 4);
    PKCS7 *p7 = PKCS7_sign(leaf.cert, leaf.key, nullptr, data, PKCS7_DETACHED | PKCS7_BINARY);
    Bytes blob = der_of(p7);
    pkcs7_cert_info info{};

    ASSERT_EQ(dllVelinMGetCertFromSignature(nullptr, "SHA1", blob.data(), static_cast<int>(blob.size()), &info), 7);

    // The last character's escapes (\xE5\xBC\xA0) end the printed name.
    EXPECT_EQ(std::string(info.subject), "C=CN, CN=王张");
    EXPECT_EQ(std::string(info.issuer), "C=CN, CN=CA");
    BIO_free(data);
    PKCS7_free(p7);
}

TEST(Pkcs7CertInfo, OtherMethodsAndBadBlobsLeaveTheRecord)
{
    pkcs7_cert_info info{};
    // A DER SEQUENCE holding only an INTEGER: well-formed, but no PKCS#7 structure.
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};

    // A method other than "SHA1" returns 0 without reading the blob.
    EXPECT_EQ(dllVelinMGetCertFromSignature(nullptr, "SM2SM3-QEL", junk, sizeof junk, &info), 0);
    EXPECT_EQ(dllVelinMGetCertFromSignature(nullptr, "SHA1", junk, sizeof junk, &info), 7);
    // Junk input and a negative length still return 7, but the record stays fully zeroed, as the
    // checks below confirm.
    EXPECT_EQ(dllVelinMGetCertFromSignature(nullptr, "SHA1", junk, -1, &info), 7);
    EXPECT_EQ(info.version, 0);
    EXPECT_EQ(info.subject[0], 0);
}

} // namespace
} // namespace qel::test
