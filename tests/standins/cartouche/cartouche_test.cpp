// Cartouche reads stored seal signatures without checking them: what the
// seal library signs on a key comes back out, kit-made signatures cover the
// fields' limits, and hostile bytes fail without reading past their end.
#include "standins/cartouche/Cartouche.h"
#include "tests/seal/HeapBytes.h"
#include "tests/seal/KeyEvents.h"
#include "tests/seal/kit/KeyKit.h"
#include "seal/interface/Tessra2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using qel::kit::Bytes;

// What the three readers make of some bytes, copied out.
struct Read {
    // Each flag is the int a reader returned; the copies below are taken only when the matching
    // reader succeeded.
    int certOk = 0, sealOk = 0, infoOk = 0;
    CertInfo cert = {};
    std::string type;
    Bytes picture;
    std::string name;
    unsigned width = 0, height = 0;
    CartoucheSignInfo info = {};
};

Read ReadAll(const Bytes &signature)
{
    // The readers are given a HeapBytes copy of the signature, not the vector's own storage.
    const HeapBytes bytes(signature);
    const int length = static_cast<int>(bytes.size());
    Read read;
    read.certOk = GetCertFromSignature(bytes.data(), length, &read.cert);
    CartoucheSeal *seal = nullptr;
    read.sealOk = GetSealFromSignature(bytes.data(), length, &seal);
    // A seal must come out exactly when the reader reports success.
    EXPECT_EQ(read.sealOk != 0, seal != nullptr);
    if (seal) {
        EXPECT_EQ(seal->buffer, nullptr);
        read.type = seal->type;
        read.picture.assign(seal->picture, seal->picture + seal->length);
        // strnlen bounds the name by its field, so a name filling the field without a NUL is still
        // read without running past it.
        read.name.assign(seal->name, strnlen(seal->name, sizeof seal->name));
        read.width = seal->width;
        read.height = seal->height;
        // The picture, the buffer and the seal itself each come from malloc and belong to the
        // caller; buffer is expected null, and free of null does nothing.
        std::free(seal->picture);
        std::free(seal->buffer);
        std::free(seal);
    }
    read.infoOk = GetSigInfoFromSignature(bytes.data(), length, &read.info);
    return read;
}

// Reads a fixed-size char field up to its first NUL, or its whole size if it has none.
std::string Text(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

} // namespace

TEST(Cartouche, ReadsBackWhatTheSealLibrarySignedOnAKey)
{
    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    store.Provision(world);
    KeyEvents events;
    // Signing goes through the seal library's context, which needs the PIN set for K0001 before
    // GetSignatureFromHash.
    ASSERT_EQ(InitTessraCtx(&KeyEvents::Callback, qel::seal::DEFAULT_CALLER_ID, &events), 1);
    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    const Bytes digest(32, 0xA7);
    char *out = nullptr;
    int length = 0;
    ASSERT_EQ(GetSignatureFromHash(0, 0, nullptr, digest.data(), 32, "All_File", &out, &length, "K0001"), 1);
    const Bytes signature(out, out + length);
    // The context is torn down before reading, and the reads still succeed, so the three readers
    // work on the bytes alone.
    DeInitTessraCtx();

    const Read read = ReadAll(signature);
    ASSERT_TRUE(read.certOk);
    EXPECT_EQ(Bytes(read.cert.certificate, read.cert.certificate + read.cert.certificateLength), world.signerCert);
    // The subject is 30 characters, matching subjectLength; the public key is 65 bytes, the same
    // point the world's signer key reports.
    EXPECT_EQ(Text(read.cert.subject, sizeof read.cert.subject), "cn=Test Signer,o=Test Org,c=CN");
    EXPECT_EQ(read.cert.subjectLength, 30);
    ASSERT_EQ(read.cert.publicKeyLength, 65);
    const auto point = world.signerKey.public_key();
    EXPECT_EQ(Bytes(read.cert.publicKey, read.cert.publicKey + 65), Bytes(point.begin(), point.end()));

    ASSERT_TRUE(read.sealOk);
    const qel::kit::SealSpec seal = world.DefaultSealSpec();
    EXPECT_EQ(read.type, std::string(seal.pictureType.begin(), seal.pictureType.end()));
    EXPECT_EQ(read.picture, seal.pictureData);
    EXPECT_EQ(read.name, seal.name);
    EXPECT_EQ(read.width, 300u);
    EXPECT_EQ(read.height, 200u);

    ASSERT_TRUE(read.infoOk);
    EXPECT_EQ(Bytes(read.info.digest, read.info.digest + read.info.digestLength), digest);
    const std::string time = Text(read.info.time, sizeof read.info.time);
    // A time of 14 digits followed by Z, as written into the signature at signing.
    EXPECT_EQ(time.size(), 15u);
    EXPECT_EQ(time.back(), 'Z');
}

TEST(Cartouche, FieldsAtTheirLimits)
{
    qel::kit::SealWorld world;
    struct Case {
        const char *what;
        std::string pictureType;
        std::string timeInfo;
        // The first byte of the BIT STRING content is the unused-bits count, so 33 bytes carry a
        // 32-byte digest, 65 carry 64, and 66 carry 65, which the reader refuses by leaving
        // digestLength at 0 while infoOk stays true.
        Bytes dataHash; // BIT STRING content
        std::string type, time;
        int digestLength;
    } cases[] = {
        {"an OFD seal", "ofd", "20240615120000Z", Bytes(33, 0x11), "ofd", "20240615120000Z", 32},
        {"a time of 23 characters", "png", "20240615120000.123+0800", Bytes(33, 0x11), "png", "20240615120000.123+0800",
         32},
        {"a time of 24 characters", "png", "20240615120000.1234+0800", Bytes(33, 0x11), "png", "", 32},
        {"a 64-byte digest", "png", "20240615120000Z", Bytes(65, 0x22), "png", "20240615120000Z", 64},
        {"a 65-byte digest", "png", "20240615120000Z", Bytes(66, 0x22), "png", "20240615120000Z", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qel::kit::SealSpec sealSpec = world.DefaultSealSpec();
        sealSpec.pictureType = Bytes(c.pictureType.begin(), c.pictureType.end());
        qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
        spec.seal = world.Seal(sealSpec);
        spec.timeInfo = c.timeInfo;
        spec.dataHash = c.dataHash;
        // Set to zero so the count of unused bits is valid, leaving only the length to vary.
        spec.dataHash[0] = 0; // the unused-bits byte
        const Read read = ReadAll(world.Signature(spec));
        EXPECT_TRUE(read.certOk);
        EXPECT_TRUE(read.sealOk);
        EXPECT_EQ(read.type, c.type);
        ASSERT_TRUE(read.infoOk);
        EXPECT_EQ(Text(read.info.time, sizeof read.info.time), c.time);
        EXPECT_EQ(read.info.digestLength, c.digestLength);
    }

    // Names up to 255 bytes fit.
    for (const size_t length : {255u, 256u}) {
        qel::kit::SealSpec named = world.DefaultSealSpec();
        named.name = std::string(length, 'N');
        // A single zero byte for the width reads back as 0 while the height keeps its default of
        // 200.
        named.width = {0x00};
        qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
        spec.seal = world.Seal(named);
        const Read read = ReadAll(world.Signature(spec));
        ASSERT_TRUE(read.sealOk);
        // A 256-byte name reads as empty, yet the seal still reads, so only the name field gives
        // way at that length.
        EXPECT_EQ(read.name, length < 256 ? named.name : "") << length;
        EXPECT_EQ(read.width, 0u);
        EXPECT_EQ(read.height, 200u);
    }

    // A seal without picture bytes has no picture to give; the rest reads.
    qel::kit::SealSpec blank = world.DefaultSealSpec();
    blank.pictureData.clear();
    qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
    spec.seal = world.Seal(blank);
    const Read read = ReadAll(world.Signature(spec));
    EXPECT_TRUE(read.certOk);
    // Only the seal reader fails; the certificate and the signing info read as before.
    EXPECT_FALSE(read.sealOk);
    EXPECT_TRUE(read.infoOk);
}

TEST(Cartouche, MalformedBytesFailWithoutReadingPastThem)
{
    qel::kit::SealWorld world;
    const Bytes good = world.Signature(world.DefaultSignatureSpec());
    ASSERT_TRUE(ReadAll(good).infoOk);

    // A copy of the good signature with one byte changed at the given offset.
    auto with = [&](size_t at, unsigned char value) {
        Bytes changed = good;
        changed[at] = value;
        return changed;
    };
    struct Case {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"one byte", {0x30}},
        {"an empty SEQUENCE", {0x30, 0x00}},
        {"not a SEQUENCE", with(0, 0x04)},
        {"outer length too long", with(1, 0xFF)},
        {"indefinite length", {0x30, 0x80, 0x30, 0x00, 0x00, 0x00}},
        {"five length bytes", {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x10}},
        {"trailing byte",
         [&] {
             Bytes longer = good;
             longer.push_back(0);
             return longer;
         }()},
        {"garbage", Bytes(300, 0xA5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = ReadAll(c.bytes);
        EXPECT_FALSE(read.certOk);
        EXPECT_FALSE(read.sealOk);
        EXPECT_FALSE(read.infoOk);
    }
    // Every cut of a good signature fails as a whole.
    for (size_t size = 1; size < good.size(); ++size) {
        const Read read = ReadAll(Bytes(good.begin(), good.begin() + static_cast<long>(size)));
        // ASSERT stops at the first cut that reads, so one fault does not repeat for every later
        // size.
        ASSERT_FALSE(read.certOk || read.sealOk || read.infoOk) << "cut at " << size;
    }
    // No input, no room for the answer.
    CertInfo cert{};
    CartoucheSeal *seal = nullptr;
    CartoucheSignInfo info{};
    // A null input, a zero or negative length, or no place for the answer each give 0.
    EXPECT_EQ(GetCertFromSignature(nullptr, 10, &cert), 0);
    EXPECT_EQ(GetCertFromSignature(good.data(), 0, &cert), 0);
    EXPECT_EQ(GetCertFromSignature(good.data(), -1, &cert), 0);
    EXPECT_EQ(GetCertFromSignature(good.data(), static_cast<int>(good.size()), nullptr), 0);
    EXPECT_EQ(GetSealFromSignature(good.data(), static_cast<int>(good.size()), nullptr), 0);
    EXPECT_EQ(GetSealFromSignature(nullptr, 0, &seal), 0);
    // A failing seal reader must leave the caller's pointer null.
    EXPECT_EQ(seal, nullptr);
    EXPECT_EQ(GetSigInfoFromSignature(good.data(), static_cast<int>(good.size()), nullptr), 0);
    EXPECT_EQ(GetSigInfoFromSignature(nullptr, 5, &info), 0);
}

// Made over a digest, as far as no trust decides it: the seal library's
// full check refuses a seal from an issuer outside the trust roots, this one
// still tells that the signature matches the digest.
TEST(Cartouche, WhetherTheSignatureWasMadeOverADigest)
{
    qel::kit::SealWorld world;
    const Bytes digest(32, 0x5A);
    // A chain from another group, so the maker's certificate comes from outside the world's trust
    // roots.
    qel::kit::TrustChain stranger(qel::kit::Group::Bjca);
    qel::kit::CertSpec makerSpec;
    makerSpec.subject = {{"C", "CN", qel::kit::tag::Printable}, {"O", "Unknown Maker"}, {"CN", "Maker"}};
    qel::kit::SignatureSpec untrusted = world.DefaultSignatureSpec();
    untrusted.seal =
        qel::kit::MakeSeal(world.DefaultSealSpec(), stranger.Issue(makerSpec, world.makerKey), world.makerKey);
    qel::kit::SignatureSpec tampered = world.DefaultSignatureSpec();
    // The signature value is replaced with bytes that cannot be a valid signature, while the rest
    // of the structure stays intact.
    tampered.signatureValue = Bytes(65, 0x11);
    // A fresh key unrelated to the signer certificate, used to sign so the certificate does not
    // match the signature.
    const qel::kit::Sm2Key other;
    struct Case {
        const char *what;
        Bytes signature;
        Bytes digest;
        // The columns differ only for the unknown maker: VerifySignatureOverDigest gives 1 there,
        // VerifySignFromHash gives 0.
        int made_over, trusted; // this export; the seal library's full check
    } cases[] = {
        {"the world's signature", world.Signature(world.DefaultSignatureSpec()), digest, 1, 1},
        {"another digest", world.Signature(world.DefaultSignatureSpec()), Bytes(32, 0x5B), 0, 0},
        {"a digest one byte short", world.Signature(world.DefaultSignatureSpec()), Bytes(31, 0x5A), 0, 0},
        {"a seal from an unknown maker", qel::kit::MakeSignature(untrusted, world.signerKey), digest, 1, 0},
        {"signed by a key not the certificate's", qel::kit::MakeSignature(world.DefaultSignatureSpec(), other), digest,
         0, 0},
        {"a broken signature value", qel::kit::MakeSignature(tampered, world.signerKey), digest, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HeapBytes bytes(c.signature);
        const int length = static_cast<int>(bytes.size());
        EXPECT_EQ(VerifySignatureOverDigest(bytes.data(), length, c.digest.data(), static_cast<int>(c.digest.size())),
                  c.made_over);
        EXPECT_EQ(VerifySignFromHash(reinterpret_cast<const char *>(bytes.data()), length, c.digest.data(),
                                     static_cast<int>(c.digest.size()), 1),
                  c.trusted);
    }
    const Bytes good = world.Signature(world.DefaultSignatureSpec());
    // A null signature, a null digest, a negative digest length and unparsable bytes each give 0.
    EXPECT_EQ(VerifySignatureOverDigest(nullptr, 10, digest.data(), 32), 0);
    EXPECT_EQ(VerifySignatureOverDigest(good.data(), static_cast<int>(good.size()), nullptr, 32), 0);
    EXPECT_EQ(VerifySignatureOverDigest(good.data(), static_cast<int>(good.size()), digest.data(), -1), 0);
    EXPECT_EQ(VerifySignatureOverDigest(Bytes(300, 0xA5).data(), 300, digest.data(), 32), 0);
}
