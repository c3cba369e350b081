// Hostile inputs fail cleanly: no read outside the input (AddressSanitizer,
// exact-size heap copies), and a failure always carries a code.
#include "seal/cert/CASNCertificate.h"
#include "seal/errors/ErrorCodes.h"
#include "seal/seal/CASNESeal.h"
#include "seal/signature/CASNSignature.h"

#include "HeapBytes.h"
#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

namespace {

using qel::kit::Bytes;
using qel::seal::CASNCertificate;
using qel::seal::CASNESeal;
using qel::seal::CASNSignature;

// Fixed time at which every certificate and seal check runs, so outcomes do not depend on the
// clock.
constexpr const char *kNow = "20240615120000Z";

// Runs every reader of a certificate; true when all of them failed.
bool CertificateFails(const HeapBytes &b)
{
    // Only CheckContents decides allFailed; FillCertInfo outcomes only feed the expectation on its
    // error code.
    bool allFailed = true;
    for (auto level : {CASNCertificate::Level::EndEntity, CASNCertificate::Level::Root}) {
        CASNCertificate cert(b.data(), b.size(), CASNCertificate::Role::Signer, level);
        const int ok = cert.CheckContents(kNow);
        // A success must carry code 0 or CONFIRM_FAILED_OR_ISSUER_REJECTED, and a failure must
        // carry some other code.
        EXPECT_EQ(ok == 1, cert.ErrorCode() == 0 || cert.ErrorCode() == qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED);
        allFailed = allFailed && !ok;
        CertInfo info{};
        // A fresh object is used so the code left by CheckContents cannot satisfy the nonzero
        // check after FillCertInfo.
        CASNCertificate fill(b.data(), b.size(), CASNCertificate::Role::Signer, level);
        if (!fill.FillCertInfo(info)) {
            EXPECT_NE(fill.ErrorCode(), 0u);
        }
    }
    return allFailed;
}

// True when Verify failed; withoutChain is passed straight through, and the code must be zero
// exactly when Verify returned 1.
bool SealFails(const HeapBytes &b, bool withoutChain)
{
    CASNESeal seal(b.data(), b.size());
    const int ok = seal.Verify(withoutChain, kNow);
    EXPECT_EQ(ok == 1, seal.ErrorCode() == 0) << seal.ErrorCode();
    return !ok;
}

bool SignatureFails(const HeapBytes &b, const Bytes &digest)
{
    CASNSignature s(b.data(), b.size(), true);
    const int ok = s.VerifyHash(digest.data(), digest.size());
    EXPECT_EQ(ok == 1, s.ErrorCode() == 0) << s.ErrorCode();
    // The second object runs the other readers on the same bytes with their results unchecked, so
    // any read outside the exact-size copy shows up under AddressSanitizer.
    CASNSignature readers(b.data(), b.size(), true);
    CertInfo info{};
    unsigned char form = 0;
    unsigned length = 0;
    readers.VerifySealAndSigner(true);
    readers.ReadCertWithoutVerify(info);
    readers.ReadVersion(form);
    readers.CopyTimeStamp(nullptr, length);
    return !ok;
}

class HostileInput : public ::testing::Test {
protected:
    qel::kit::SealWorld world_;
    qel::kit::SignatureSpec spec_ = world_.DefaultSignatureSpec();
};

// Each proper prefix, from empty to one byte short, goes into a heap block of exactly n bytes; the
// first prefix that reads as valid stops the test and reports n. The signature carries a time
// stamp, so its prefixes also cut through that part.
TEST_F(HostileInput, EveryTruncationFails)
{
    const Bytes cert = world_.signerCert;
    const Bytes seal = spec_.seal;
    spec_.timeStamp = qel::kit::Raw("stamp");
    const Bytes signature = world_.Signature(spec_);
    for (size_t n = 0; n < cert.size(); ++n)
        ASSERT_TRUE(CertificateFails(HeapBytes(cert.data(), n))) << n;
    for (size_t n = 0; n < seal.size(); ++n)
        ASSERT_TRUE(SealFails(HeapBytes(seal.data(), n), true)) << n;
    for (size_t n = 0; n < signature.size(); ++n)
        ASSERT_TRUE(SignatureFails(HeapBytes(signature.data(), n), spec_.dataHash)) << n;
}

// Any byte changed: never a read outside the input, and never a success
// that carries a code or a failure that carries none.
TEST_F(HostileInput, EveryChangedByteIsReadSafely)
{
    const Bytes cert = world_.signerCert;
    // Each byte is flipped in its low bit, high bit and all bits; the return value is ignored, and
    // only the code checks inside CertificateFails and AddressSanitizer judge each run.
    for (size_t i = 0; i < cert.size(); ++i)
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            Bytes changed = cert;
            changed[i] ^= flip;
            CertificateFails(HeapBytes(changed));
        }
    const Bytes seal = spec_.seal;
    // The seal gets only the high-bit flip at each position.
    for (size_t i = 0; i < seal.size(); ++i) {
        Bytes changed = seal;
        changed[i] ^= 0x80;
        SealFails(HeapBytes(changed), true);
    }
}

TEST_F(HostileInput, HugeLengthsAndEmptyIntegers)
{
    const Bytes digest = spec_.dataHash;
    // tbs and tail are built once, so each case below changes only the outer header around the
    // same content.
    const Bytes tbs = qel::kit::MakeTbsSign(spec_);
    // The tail holds the signer certificate as an OCTET STRING, an OID, and a BIT STRING (tag
    // 0x03) with the signature over tbs.
    const Bytes tail = qel::kit::Cat({qel::kit::Octets(world_.signerCert), qel::kit::Oid("1.2.156.10197.1.501"),
                                      qel::kit::Tlv(0x03, qel::kit::SignValue(world_.signerKey, tbs))});
    const Bytes content = qel::kit::Cat({tbs, tail});
    const auto withHeader = [](Bytes header, const Bytes &body) { return qel::kit::Cat({header, body}); };

    // Each case keeps valid content behind a header that lies: 0x84 announces four length bytes of
    // 0xFF, 0x85 announces five, 0x80 asks for an indefinite length ended by two zero bytes; the
    // fourth drops tbs's first four bytes and claims 0x7FFFFFFF bytes for it, far more than the
    // signature holds.
    const struct {
        const char *name;
        Bytes signature;
    } signatures[] = {
        {"length 2^32 - 1", withHeader({0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, content)},
        {"five length bytes", withHeader({0x30, 0x85, 0x00, 0x00, 0x00, 0x0B, 0x00}, content)},
        {"indefinite length", withHeader({0x30, 0x80}, qel::kit::Cat({content, {0x00, 0x00}}))},
        {"TBS_Sign longer than the signature",
         qel::kit::Seq({withHeader({0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}, Bytes(tbs.begin() + 4, tbs.end())), tail})},
        {"empty", {}},
        {"empty SEQUENCE", {0x30, 0x00}},
    };
    // Each case must fail with a code while read from a heap copy of exactly its size.
    for (const auto &c : signatures) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SignatureFails(HeapBytes(c.signature), digest));
    }

    // Each edit empties one field of DefaultSealSpec before the seal is built.
    const struct {
        const char *name;
        void (*edit)(qel::kit::SealSpec &);
    } seals[] = {
        {"empty seal type INTEGER", [](qel::kit::SealSpec &s) { s.type = {}; }},
        {"empty certListType INTEGER", [](qel::kit::SealSpec &s) { s.certListType = {}; }},
        {"empty width INTEGER", [](qel::kit::SealSpec &s) { s.width = {}; }},
        {"empty signed value", [](qel::kit::SealSpec &s) { s.signedValue = Bytes(); }},
        {"signed value with empty INTEGERs",
         [](qel::kit::SealSpec &s) {
             // A 0x00 byte, a SEQUENCE of two empty INTEGERs, then 62 zero bytes.
             s.signedValue =
                 qel::kit::Cat({{0x00}, qel::kit::Seq({qel::kit::Int({}), qel::kit::Int({})}), Bytes(62, 0)});
         }},
    };
    for (const auto &c : seals) {
        SCOPED_TRACE(c.name);
        qel::kit::SealSpec spec = world_.DefaultSealSpec();
        c.edit(spec);
        const Bytes seal = world_.Seal(spec);
        CASNESeal object(seal.data(), seal.size());
        // The && skips MatchCertInList when Verify fails; either way no success and a nonzero code
        // are expected.
        const int ok = object.Verify(false, kNow) && object.MatchCertInList(qel::seal::Bytes(world_.signerCert));
        EXPECT_EQ(ok, 0);
        EXPECT_NE(object.ErrorCode(), 0u);
    }

    // The signature is built with an empty dataHash but checked against the original digest.
    spec_.dataHash = {};
    EXPECT_TRUE(SignatureFails(HeapBytes(world_.Signature(spec_)), digest)) << "empty dataHash";
}

} // namespace
