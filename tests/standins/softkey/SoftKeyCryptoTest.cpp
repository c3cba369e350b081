// Certificate and public key export, SM3 with Z on the key, and SM2 signatures
// that OpenSSL verifies.
#include <gmock/gmock.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <cstring>

#include "SoftKeyFixture.h"

using namespace qel::softkey::test;

namespace {

using Digest = std::array<uint8_t, 32>;

// Each test gets a fresh key created from the fixture's spec for "0001"; name is what OpenKey
// opens and spec holds the certificate expected back.
class SoftKeyCryptoTest : public SoftKeyTest {
protected:
    SoftKeyCryptoTest()
    {
        spec = Spec("0001");
        name = Create(spec);
    }

    // Exports the public key selected by TRUE, the same flag whose certificate export succeeds
    // below while FALSE finds no certificate.
    ECCPUBLICKEYBLOB PublicKey(OpenKey &key)
    {
        ECCPUBLICKEYBLOB blob{};
        ULONG size = sizeof blob;
        EXPECT_EQ(plain->SKF_ExportPublicKey(key.container, TRUE, reinterpret_cast<BYTE *>(&blob), &size), SAR_OK);
        return blob;
    }

    // SM3 over Z(blob, id) and the message, through SKF_Digest's two calls.
    Digest DigestWithZ(OpenKey &key, ECCPUBLICKEYBLOB *blob, std::string id, std::string message)
    {
        HANDLE hash = nullptr;
        EXPECT_EQ(plain->SKF_DigestInit(key.device, SGD_SM3, blob, reinterpret_cast<BYTE *>(id.data()),
                                        static_cast<ULONG>(id.size()), &hash),
                  SAR_OK);
        Digest digest{};
        ULONG length = 0;
        auto data = reinterpret_cast<BYTE *>(message.data());
        auto size = static_cast<ULONG>(message.size());
        EXPECT_EQ(plain->SKF_Digest(hash, data, size, nullptr, &length), SAR_OK);
        EXPECT_EQ(length, 32u);
        EXPECT_EQ(plain->SKF_Digest(hash, data, size, digest.data(), &length), SAR_OK);
        EXPECT_EQ(plain->SKF_CloseHandle(hash), SAR_OK);
        return digest;
    }

    // OpenSSL's SM2 verification of the message (SM3 with Z of kId inside).
    bool OpenSslVerifies(const std::string &message, const ECCSIGNATUREBLOB &blob)
    {
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
        ECDSA_SIG_set0(sig.get(), BN_bin2bn(blob.r, 64, nullptr), BN_bin2bn(blob.s, 64, nullptr));
        unsigned char *der = nullptr;
        int derLength = i2d_ECDSA_SIG(sig.get(), &der);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(EVP_PKEY_CTX_new(lastKey.get(), nullptr),
                                                                         EVP_PKEY_CTX_free);
        // The identifier length 16 is the size of kId, the same value passed to SKF_DigestInit
        // elsewhere in this file.
        EVP_PKEY_CTX_set1_id(pctx.get(), kId, 16);
        EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
        bool ok = EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, lastKey.get()) == 1 &&
                  EVP_DigestVerify(md.get(), der, derLength, reinterpret_cast<const unsigned char *>(message.data()),
                                   message.size()) == 1;
        OPENSSL_free(der);
        return ok;
    }

    qel::softkey::KeySpec spec;
    std::string name;
};

TEST_F(SoftKeyCryptoTest, ExportsTheCertificateWithItsSize)
{
    OpenKey key(*plain, name);
    ULONG size = 0;
    // A null buffer only asks the size; a buffer one byte short gives SAR_BUFFER_TOO_SMALL and
    // writes the needed size back, so a caller can retry with it.
    ASSERT_EQ(plain->SKF_ExportCertificate(key.container, TRUE, nullptr, &size), SAR_OK);
    ASSERT_EQ(size, spec.certificate.size());
    Bytes small(size - 1);
    ULONG smallSize = static_cast<ULONG>(small.size());
    EXPECT_EQ(plain->SKF_ExportCertificate(key.container, TRUE, small.data(), &smallSize), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(smallSize, size);
    Bytes certificate(size);
    ASSERT_EQ(plain->SKF_ExportCertificate(key.container, TRUE, certificate.data(), &size), SAR_OK);
    EXPECT_EQ(certificate, spec.certificate);
    EXPECT_EQ(plain->SKF_ExportCertificate(key.container, FALSE, nullptr, &size), SAR_CERTNOTFOUNTERR);
}

TEST_F(SoftKeyCryptoTest, ExportsThePublicKeyRightAligned)
{
    OpenKey key(*plain, name);
    ULONG size = 0;
    ASSERT_EQ(plain->SKF_ExportPublicKey(key.container, TRUE, nullptr, &size), SAR_OK);
    // 132 bytes is the 4-byte BitLen plus two 64-byte coordinate fields.
    EXPECT_EQ(size, 132u);
    ECCPUBLICKEYBLOB blob = PublicKey(key);
    uint8_t point[65];
    size_t length = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(lastKey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length), 1);
    EXPECT_EQ(blob.BitLen, 256u);
    // Each 32-byte coordinate sits at the end of its 64-byte field and the first 32 bytes are
    // zero.
    EXPECT_EQ(Bytes(blob.XCoordinate, blob.XCoordinate + 32), Bytes(32));
    EXPECT_EQ(Bytes(blob.XCoordinate + 32, blob.XCoordinate + 64), Bytes(point + 1, point + 33));
    EXPECT_EQ(Bytes(blob.YCoordinate + 32, blob.YCoordinate + 64), Bytes(point + 33, point + 65));
}

TEST_F(SoftKeyCryptoTest, SignsDigestsWithZThatOpenSslVerifies)
{
    OpenKey key(*plain, name);
    ASSERT_EQ(key.VerifyPin(kPin), SAR_OK);
    ECCPUBLICKEYBLOB blob = PublicKey(key);
    // Covers the empty message, a short one and one of 100000 bytes; for each, SKF_ECCVerify
    // accepts the signature and refuses it once a digest bit flips.
    for (std::string message : {std::string(), std::string("abc"), std::string(100000, 'x')}) {
        Digest digest = DigestWithZ(key, &blob, kId, message);
        ECCSIGNATUREBLOB signature;
        ASSERT_EQ(plain->SKF_ECCSignData(key.container, digest.data(), 32, &signature), SAR_OK);
        EXPECT_TRUE(OpenSslVerifies(message, signature)) << message.size();
        EXPECT_EQ(plain->SKF_ECCVerify(key.device, &blob, digest.data(), 32, &signature), SAR_OK);
        digest[0] ^= 1;
        EXPECT_NE(plain->SKF_ECCVerify(key.device, &blob, digest.data(), 32, &signature), SAR_OK);
    }
    // Another identifier gives another Z, which OpenSSL's check with the standard one refuses.
    Digest other = DigestWithZ(key, &blob, "another-id", "abc");
    ECCSIGNATUREBLOB signature;
    ASSERT_EQ(plain->SKF_ECCSignData(key.container, other.data(), 32, &signature), SAR_OK);
    EXPECT_FALSE(OpenSslVerifies("abc", signature));
}

TEST_F(SoftKeyCryptoTest, DigestInPiecesEqualsOneDigest)
{
    OpenKey key(*plain, name);
    ECCPUBLICKEYBLOB blob = PublicKey(key);
    std::string id = kId, message = "the quick brown fox";
    HANDLE hash = nullptr;
    ASSERT_EQ(plain->SKF_DigestInit(key.device, SGD_SM3, &blob, reinterpret_cast<BYTE *>(id.data()), 16, &hash),
              SAR_OK);
    ASSERT_EQ(plain->SKF_DigestUpdate(hash, reinterpret_cast<BYTE *>(message.data()), 4), SAR_OK);
    // A null pointer with zero length is accepted and adds nothing.
    ASSERT_EQ(plain->SKF_DigestUpdate(hash, nullptr, 0), SAR_OK);
    ASSERT_EQ(plain->SKF_DigestUpdate(hash, reinterpret_cast<BYTE *>(message.data() + 4), message.size() - 4), SAR_OK);
    ULONG length = 0;
    // A final with no output only reports 32 and leaves the hash open, which the second final
    // relies on.
    ASSERT_EQ(plain->SKF_DigestFinal(hash, nullptr, &length), SAR_OK);
    EXPECT_EQ(length, 32u);
    Digest pieces{};
    ASSERT_EQ(plain->SKF_DigestFinal(hash, pieces.data(), &length), SAR_OK);
    // After a final with output the hash is finished, so further updates are refused with
    // SAR_HASHOBJERR.
    EXPECT_EQ(plain->SKF_DigestUpdate(hash, reinterpret_cast<BYTE *>(message.data()), 1), SAR_HASHOBJERR);
    plain->SKF_CloseHandle(hash);
    EXPECT_EQ(pieces, DigestWithZ(key, &blob, kId, message));
}

TEST_F(SoftKeyCryptoTest, DigestWithoutKeyIsPlainSm3)
{
    OpenKey key(*plain, name);
    Digest expected{};
    unsigned int length = 0;
    EVP_Digest("abc", 3, expected.data(), &length, EVP_sm3(), nullptr);
    // No public key and an empty identifier add no Z, so the result equals OpenSSL's plain SM3 of
    // "abc".
    EXPECT_EQ(DigestWithZ(key, nullptr, "", "abc"), expected);
}

TEST_F(SoftKeyCryptoTest, DigestInitRejectsBadArguments)
{
    OpenKey key(*plain, name);
    ECCPUBLICKEYBLOB blob = PublicKey(key);
    ECCPUBLICKEYBLOB offCurve = blob;
    offCurve.YCoordinate[63] ^= 1;
    std::string id = kId;
    auto idBytes = reinterpret_cast<BYTE *>(id.data());
    HANDLE hash = nullptr;
    // Only SGD_SM3 is supported; a key with no identifier, or a point moved off the curve by
    // flipping a bit of Y, is an invalid parameter.
    EXPECT_EQ(plain->SKF_DigestInit(key.device, SGD_SHA256, nullptr, nullptr, 0, &hash), SAR_NOTSUPPORTYETERR);
    EXPECT_EQ(plain->SKF_DigestInit(key.device, SGD_SM3, &blob, nullptr, 0, &hash), SAR_INVALIDPARAMERR);
    EXPECT_EQ(plain->SKF_DigestInit(key.device, SGD_SM3, &offCurve, idBytes, 16, &hash), SAR_INVALIDPARAMERR);
}

TEST_F(SoftKeyCryptoTest, SignsOnlyAfterPinOnThatApplicationHandle)
{
    OpenKey key(*plain, name);
    OpenKey other(*plain, name);
    // The PIN checked on another handle of the same key does not log in this one, and a wrong PIN
    // leaves it logged out.
    ASSERT_EQ(other.VerifyPin(kPin), SAR_OK);
    Digest digest{};
    ECCSIGNATUREBLOB signature;
    EXPECT_EQ(plain->SKF_ECCSignData(key.container, digest.data(), 32, &signature), SAR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(key.VerifyPin("00000000"), SAR_PIN_INCORRECT);
    EXPECT_EQ(plain->SKF_ECCSignData(key.container, digest.data(), 32, &signature), SAR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(key.VerifyPin(kPin), SAR_OK);
    // Once logged in, a digest must be exactly 32 bytes: 31 gives SAR_INDATALENERR.
    EXPECT_EQ(plain->SKF_ECCSignData(key.container, digest.data(), 31, &signature), SAR_INDATALENERR);
    EXPECT_EQ(plain->SKF_ECCSignData(key.container, digest.data(), 32, &signature), SAR_OK);
}

// The public key and the decoded signing key are kept between signatures;
// a key folder given another key's files (same PIN) afterwards must export
// and sign with that other key.
TEST_F(SoftKeyCryptoTest, KeyFilesReplacedAfterSigningSignWithTheNewKey)
{
    // Opens the key anew each time and checks the exported key and a signature against lastKey, so
    // it fails whenever anything cached from an earlier key is used.
    auto signAndCheck = [&](const std::string &message) {
        OpenKey key(*plain, name);
        EXPECT_EQ(key.VerifyPin(kPin), SAR_OK);
        ECCPUBLICKEYBLOB blob = PublicKey(key);
        uint8_t point[65];
        size_t length = 0;
        EXPECT_EQ(EVP_PKEY_get_octet_string_param(lastKey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length),
                  1);
        EXPECT_EQ(Bytes(blob.XCoordinate + 32, blob.XCoordinate + 64), Bytes(point + 1, point + 33));
        Digest digest = DigestWithZ(key, &blob, kId, message);
        ECCSIGNATUREBLOB signature;
        EXPECT_EQ(plain->SKF_ECCSignData(key.container, digest.data(), 32, &signature), SAR_OK);
        EXPECT_TRUE(OpenSslVerifies(message, signature));
    };
    signAndCheck("first");
    signAndCheck("again");

    // Create makes lastKey the new key's, and copying its PIN, key and certificate files over the
    // first folder means the later call must use them, not what was kept from the first
    // signatures.
    std::string other = Create(Spec("0002")); // lastKey is now the other key
    for (const char *file : {"pin", "sign.key", "sign.cer"})
        std::filesystem::copy_file(store / other / file, store / name / file,
                                   std::filesystem::copy_options::overwrite_existing);
    signAndCheck("after the files were replaced");
}

} // namespace
