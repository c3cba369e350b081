// The kit's structures are checked by OpenSSL, so the library is tested
// against real X.509 and real SM2 signatures, not only against the kit.
#include "tests/seal/kit/KeyKit.h"
#include "tests/seal/kit/SealKit.h"
#include "seal/signature/SignatureLayout.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/x509.h>

#include <memory>

namespace {

using qel::kit::Bytes;

// OpenSSL's verdict on cert's signature under issuer's key, with our identifier.
bool OpenSslVerifies(const Bytes &cert, const Bytes &issuer)
{
    const unsigned char *p = cert.data();
    std::unique_ptr<X509, decltype(&X509_free)> x(d2i_X509(nullptr, &p, static_cast<long>(cert.size())), X509_free);
    p = issuer.data();
    std::unique_ptr<X509, decltype(&X509_free)> i(d2i_X509(nullptr, &p, static_cast<long>(issuer.size())), X509_free);
    if (!x || !i)
        return false;
    ASN1_OCTET_STRING *id = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char *>(SM2_DEFAULT_IDENTIFIER),
                          SM2_DEFAULT_IDENTIFIER_LENGTH);
    X509_set0_distinguishing_id(x.get(), id);
    return X509_verify(x.get(), X509_get0_pubkey(i.get())) == 1;
}

TEST(SealKit, CertificatesAreX509WithSm2SignaturesThatOpenSslAccepts)
{
    qel::kit::SealWorld world;
    EXPECT_TRUE(OpenSslVerifies(world.sender.root, world.sender.root));
    EXPECT_TRUE(OpenSslVerifies(world.sender.ca, world.sender.root));
    EXPECT_TRUE(OpenSslVerifies(world.signerCert, world.sender.ca));
    EXPECT_TRUE(OpenSslVerifies(world.makerCert, world.user.ca));
    EXPECT_FALSE(OpenSslVerifies(world.makerCert, world.sender.ca));
}

TEST(SealKit, SealAndSignatureAreSignedOverTheirSignedParts)
{
    qel::kit::SealWorld world;
    const qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
    const Bytes tbs = qel::kit::MakeTbsSign(spec);
    const Bytes signature = world.Signature(spec);
    // The signature's BIT STRING content follows TBS_Sign, cert and algorithm.
    const Bytes tail = qel::kit::Cat({qel::kit::Octets(spec.signerCertificate), qel::kit::Oid("1.2.156.10197.1.501")});
    const auto at = std::search(signature.begin(), signature.end(), tail.begin(), tail.end());
    ASSERT_NE(at, signature.end());
    const Bytes value(at + tail.size() + 3, signature.end()); // BIT STRING header (short form) and unused-bits byte
    EXPECT_TRUE(world.signerKey.verify_message(tbs, value));
    EXPECT_FALSE(world.makerKey.verify_message(tbs, value));
}

// The seal library writes r and s with all their 32 bytes. About one
// signature in 256 then has a number with a zero byte OpenSSL reads as
// padding, so checks by OpenSSL must take the value's minimal form.
TEST(SealKit, ValueWithAPaddedNumberVerifiesWithOpenSslInItsMinimalForm)
{
    qel::kit::SealWorld world;
    const Bytes message = qel::kit::Raw("signed bytes");
    for (int attempt = 0; attempt < 20000; ++attempt) {
        const Bytes der = world.signerKey.sign_message(message);
        const unsigned char *at = der.data();
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &at,
                                                                                static_cast<long>(der.size())),
                                                                  ECDSA_SIG_free);
        ASSERT_TRUE(sig);
        unsigned char blob[128] = {};
        BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), blob + 32, 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), blob + 96, 32);
        const bool padded = (blob[32] == 0 && blob[33] < 0x80) || (blob[96] == 0 && blob[97] < 0x80);
        if (!padded)
            continue;

        qel::seal::DerBuilder builder;
        ASSERT_TRUE(qel::seal::AddSm2SignatureElement(builder, blob));
        const auto element = builder.Data();
        const Bytes value(element.begin() + 3, element.end()); // BIT STRING tag, length, unused-bits byte
        EXPECT_FALSE(world.signerKey.verify_message(message, value)) << "OpenSSL refuses the padded number";
        EXPECT_TRUE(world.signerKey.verify_message(message, qel::kit::MinimalSignatureDer(value)));
        EXPECT_EQ(qel::kit::MinimalSignatureDer(der), der) << "a minimal value stays as it is";
        return;
    }
    FAIL() << "no signature with a padded number";
}

} // namespace
