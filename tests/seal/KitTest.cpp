// The kit's structures are checked by OpenSSL, so the library is tested
// against real X.509 and real SM2 signatures, not only against the kit.
#include "SealKit.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <memory>

namespace {

using kit::Bytes;

// OpenSSL's verdict on cert's signature under issuer's key, with our identifier.
bool OpenSslVerifies(const Bytes& cert, const Bytes& issuer)
{
    const unsigned char* p = cert.data();
    std::unique_ptr<X509, decltype(&X509_free)> x(d2i_X509(nullptr, &p, static_cast<long>(cert.size())), X509_free);
    p = issuer.data();
    std::unique_ptr<X509, decltype(&X509_free)> i(d2i_X509(nullptr, &p, static_cast<long>(issuer.size())), X509_free);
    if (!x || !i)
        return false;
    ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(SM2_DEFAULT_IDENTIFIER), SM2_DEFAULT_IDENTIFIER_LENGTH);
    X509_set0_distinguishing_id(x.get(), id);
    return X509_verify(x.get(), X509_get0_pubkey(i.get())) == 1;
}

TEST(SealKit, CertificatesAreX509WithSm2SignaturesThatOpenSslAccepts)
{
    kit::SealWorld world;
    EXPECT_TRUE(OpenSslVerifies(world.sender.root, world.sender.root));
    EXPECT_TRUE(OpenSslVerifies(world.sender.ca, world.sender.root));
    EXPECT_TRUE(OpenSslVerifies(world.signerCert, world.sender.ca));
    EXPECT_TRUE(OpenSslVerifies(world.makerCert, world.user.ca));
    EXPECT_FALSE(OpenSslVerifies(world.makerCert, world.sender.ca));
}

TEST(SealKit, SealAndSignatureAreSignedOverTheirSignedParts)
{
    kit::SealWorld world;
    const kit::SignatureSpec spec = world.DefaultSignatureSpec();
    const Bytes tbs = kit::MakeTbsSign(spec);
    const Bytes signature = world.Signature(spec);
    // The signature's BIT STRING content follows TBS_Sign, cert and algorithm.
    const Bytes tail = kit::Cat({kit::Octets(spec.signerCertificate), kit::Oid("1.2.156.10197.1.501")});
    const auto at = std::search(signature.begin(), signature.end(), tail.begin(), tail.end());
    ASSERT_NE(at, signature.end());
    const Bytes value(at + tail.size() + 3, signature.end()); // BIT STRING header (short form) and unused-bits byte
    EXPECT_TRUE(world.signerKey.verify_message(tbs, value));
    EXPECT_FALSE(world.makerKey.verify_message(tbs, value));
}

} // namespace
