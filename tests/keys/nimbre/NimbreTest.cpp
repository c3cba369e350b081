/*
 * Tests for Nimbre's SM3 digests, with or without the SM2 Z value, and for its raw SM2 signature
 * checks. The Z value is drawn from a public key and an identifier. OpenSSL, reached through the
 * Sm2Key helper, supplies the expected answers. RawSm2Signature turns the helper's DER signatures
 * into the 64-byte r || s form that Nimbre takes. One key is made for the whole suite, and its
 * 65-byte public key is copied into each fixture. The tests cover known digests and one-shot
 * against streamed hashing. They also cover the required HashInit, HashUpdate, HashFinal order,
 * the signature range checks, and the failure codes for null, oversized or wrongly sized input.
 */
#include "keys/nimbre/Nimbre.h"
#include "RawSm2Signature.h"
#include "tests/support/sm2_key.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace {

using qel::test::Bytes;
using qel::test::Sm2Key;
using qel::test::to_bytes;
using Digest = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

// Nimbre takes identifiers as unsigned bytes with an explicit length, so the library's default
// identifier is reinterpreted here rather than copied.
const auto *kId = reinterpret_cast<const unsigned char *>(SM2_DEFAULT_IDENTIFIER);
constexpr int kIdLen = SM2_DEFAULT_IDENTIFIER_LENGTH;

// Order n of the SM2 recommended curve.
constexpr std::array<unsigned char, 32> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0x72, 0x03, 0xDF, 0x6B, 0x21, 0xC6, 0x05, 0x2B, 0x53, 0xBB, 0xF4, 0x09, 0x39, 0xD5, 0x41, 0x23,
};

// Adds delta to a 32-byte big-endian number in place (mod 2^256).
void AddToNumber(unsigned char *number, int delta)
{
    // BN_bin2bn reads the 32 big-endian bytes and the word is added or subtracted. BN_bn2binpad
    // then writes the result back, left-padded to 32 bytes. The ASSERTs return only from this void
    // helper, so a failure is recorded but the caller keeps running.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(number, 32, nullptr), BN_free);
    ASSERT_TRUE(bn);
    ASSERT_TRUE(delta >= 0 ? BN_add_word(bn.get(), delta) : BN_sub_word(bn.get(), -delta));
    ASSERT_EQ(BN_bn2binpad(bn.get(), number, 32), 32);
}

class NimbreTest : public ::testing::Test {
protected:
    // The key is generated once per suite, because generation is slow. key_ must be set before any
    // fixture is built, since publicKey_ reads it in its initialiser.
    static void SetUpTestSuite() { key_ = new Sm2Key; }
    static void TearDownTestSuite()
    {
        delete key_;
        key_ = nullptr;
    }
    static const Sm2Key &Key() { return *key_; }
    const unsigned char *Pub() const { return publicKey_.data(); }

    Nimbre nimbre_;
    // Each test gets its own copy of the suite key's 0x04 || X || Y bytes, which Pub() hands to
    // Nimbre.
    const std::array<unsigned char, 65> publicKey_ = key_->public_key();

private:
    static Sm2Key *key_;
};
Sm2Key *NimbreTest::key_ = nullptr;

TEST_F(NimbreTest, Sm3KnownAnswersOneShotAndStreamed)
{
    const struct {
        std::string message;
        const char *digest;
    } cases[] = {
        {"abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {"abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
         "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
        {"", "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b"},
    };
    // Each message is hashed four ways that must agree: plain GetHash, GetHash with a key but a
    // null identifier, GetHash with a zero identifier length, and streamed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const Bytes message = to_bytes(c.message);
        Digest expected;
        const Bytes digest = qel::test::from_hex(c.digest);
        std::copy(digest.begin(), digest.end(), expected.begin());

        Digest out{};
        // GetHash takes the message, its length, a public key, the output, an identifier and the
        // identifier's length, and returns 0 on success. With no key, the result is plain SM3 of
        // the message.
        ASSERT_EQ(nimbre_.GetHash(message.data(), message.size(), nullptr, out.data(), nullptr, 0), 0u);
        EXPECT_EQ(out, expected);

        // Without an identifier, or with a zero length, a key does not bring Z in.
        ASSERT_EQ(nimbre_.GetHash(message.data(), message.size(), Pub(), out.data(), nullptr, 16), 0u);
        EXPECT_EQ(out, expected);
        ASSERT_EQ(nimbre_.GetHash(message.data(), message.size(), Pub(), out.data(), kId, 0), 0u);
        EXPECT_EQ(out, expected);

        // First byte through HashInit, the rest one byte at a time.
        const unsigned first = message.empty() ? 0 : 1;
        ASSERT_EQ(nimbre_.HashInit(message.data(), first, nullptr, nullptr, 0), 0u);
        for (size_t i = first; i < message.size(); ++i)
            ASSERT_EQ(nimbre_.HashUpdate(&message[i], 1), 0u);
        // len starts above 32, which shows that HashFinal accepts a larger buffer. It reports the
        // 32 bytes written back through len.
        unsigned len = 40;
        ASSERT_EQ(nimbre_.HashFinal(out.data(), len), 0u);
        EXPECT_EQ(len, 32u);
        EXPECT_EQ(out, expected);
    }
}

TEST_F(NimbreTest, VerifiesOpenSslSignaturesOnlyUnderTheirIdentifier)
{
    // Messages run from empty to 1000 bytes. Each byte is i*7+1 cut to 8 bits, so bytes 0 to 2 are
    // 1, 8 and 15, and byte 37 is 260, which wraps to 4.
    for (size_t size : {0, 1, 55, 64, 1000}) {
        SCOPED_TRACE(size);
        Bytes message(size);
        for (size_t i = 0; i < size; ++i)
            message[i] = static_cast<unsigned char>(i * 7 + 1);
        const Signature sig = RawSm2Signature(Key().sign_message(message));

        // OpenSSL's signature verifies in Nimbre only under the identifier it was signed with.
        // Another 16-byte identifier fails, and so does no identifier, which drops Z from the
        // digest.
        EXPECT_EQ(nimbre_.VerifySign(message.data(), message.size(), Pub(), sig.data(), kId, kIdLen), 0u);

        const auto *other = reinterpret_cast<const unsigned char *>("1234567812345679");
        EXPECT_EQ(nimbre_.VerifySign(message.data(), message.size(), Pub(), sig.data(), other, 16),
                  NIMBRE_VERIFY_FAILED);
        EXPECT_EQ(nimbre_.VerifySign(message.data(), message.size(), Pub(), sig.data(), nullptr, 0),
                  NIMBRE_VERIFY_FAILED);
    }
}

// Nimbre's digest with Z is OpenSSL's: a signature made over Nimbre's digest
// verifies in OpenSSL over the message, and in Nimbre both ways.
TEST_F(NimbreTest, DigestWithZMatchesOpenSsl)
{
    const Bytes message = to_bytes("seal this document");
    Digest e{};
    // e is the digest with Z folded in from Pub() and kId, which is the value an SM2 signature
    // actually covers.
    ASSERT_EQ(nimbre_.GetHash(message.data(), message.size(), Pub(), e.data(), kId, kIdLen), 0u);

    Digest streamed{};
    // Four bytes go to HashInit and the rest to HashUpdate. The result must match the one-shot
    // digest, so Z is hashed ahead of the message however the message is split.
    ASSERT_EQ(nimbre_.HashInit(message.data(), 4, Pub(), kId, kIdLen), 0u);
    ASSERT_EQ(nimbre_.HashUpdate(message.data() + 4, message.size() - 4), 0u);
    unsigned len = 32;
    ASSERT_EQ(nimbre_.HashFinal(streamed.data(), len), 0u);
    EXPECT_EQ(streamed, e);

    // The helper signs e as given, with no hashing. OpenSSL's verify_message recomputes Z and the
    // digest itself, so its acceptance shows that both sides derive the same e.
    const Bytes der = Key().sign_digest(Bytes(e.begin(), e.end()));
    const Signature sig = RawSm2Signature(der);
    EXPECT_TRUE(Key().verify_message(message, der));
    // VerifySignWithHash takes e unchanged, so no identifier is passed. VerifySign rebuilds e from
    // the message and kId.
    EXPECT_EQ(nimbre_.VerifySignWithHash(e.data(), 32, Pub(), sig.data(), nullptr, 0), 0u);
    EXPECT_EQ(nimbre_.VerifySign(message.data(), message.size(), Pub(), sig.data(), kId, kIdLen), 0u);
}

// Whatever OpenSSL rejects, Nimbre rejects too.
TEST_F(NimbreTest, RejectsWhatOpenSslRejects)
{
    const Bytes message = to_bytes("pay 100");
    const Bytes good = Key().sign_message(message);
    const Sm2Key otherKey;

    struct Case {
        const char *name;
        Bytes message;
        Bytes der;
        const Sm2Key *key;
    };
    Bytes flipped = good;
    flipped.back() ^= 0x01; // the last byte of s
    const std::vector<Case> cases = {
        {"other message", to_bytes("pay 900"), good, &Key()},
        {"bit flipped in s", message, flipped, &Key()},
        {"other key", message, good, &otherKey},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is first confirmed as rejected by OpenSSL, so Nimbre's NIMBRE_VERIFY_FAILED is
        // compared against a known rejection.
        EXPECT_FALSE(c.key->verify_message(c.message, c.der));
        EXPECT_EQ(nimbre_.VerifySign(c.message.data(), c.message.size(), c.key->public_key().data(),
                                     RawSm2Signature(c.der).data(), kId, kIdLen),
                  NIMBRE_VERIFY_FAILED);
    }
}

// Values of r or s outside 1..n-1 give NIMBRE_BAD_SIGNATURE_RANGE. Values in range that still do
// not verify give NIMBRE_VERIFY_FAILED, and a missing key gives NIMBRE_NULL_ARGUMENT.
TEST_F(NimbreTest, SignatureAndKeyFailureCodes)
{
    const Bytes message = to_bytes("range");
    Digest e{};
    ASSERT_EQ(nimbre_.GetHash(message.data(), message.size(), Pub(), e.data(), kId, kIdLen), 0u);
    const Signature good = RawSm2Signature(Key().sign_digest(Bytes(e.begin(), e.end())));

    // with copies the good signature and lets change edit it through two pointers. The first
    // points at r, in bytes 0 to 31, and the second at s, in bytes 32 to 63.
    auto with = [&](auto change) {
        Signature sig = good;
        change(sig.data(), sig.data() + 32);
        return sig;
    };
    std::array<unsigned char, 65> offCurve = publicKey_;
    // Offset 33 skips the 0x04 prefix and the 32 bytes of X. Adding 1 to Y moves the point off the
    // curve for this key.
    AddToNumber(offCurve.data() + 33, 1);

    const struct {
        const char *name;
        Signature sig;
        const unsigned char *key;
        uint32_t code;
    } cases[] = {
        {"good", good, Pub(), 0},
        {"r = 0", with([](unsigned char *r, unsigned char *) { std::memset(r, 0, 32); }), Pub(),
         NIMBRE_BAD_SIGNATURE_RANGE},
        {"r = n", with([](unsigned char *r, unsigned char *) { std::memcpy(r, kOrder.data(), 32); }), Pub(),
         NIMBRE_BAD_SIGNATURE_RANGE},
        {"s = 0", with([](unsigned char *, unsigned char *s) { std::memset(s, 0, 32); }), Pub(),
         NIMBRE_BAD_SIGNATURE_RANGE},
        {"s = n", with([](unsigned char *, unsigned char *s) { std::memcpy(s, kOrder.data(), 32); }), Pub(),
         NIMBRE_BAD_SIGNATURE_RANGE},
        {"s = 2^256 - 1", with([](unsigned char *, unsigned char *s) { std::memset(s, 0xFF, 32); }), Pub(),
         NIMBRE_BAD_SIGNATURE_RANGE},
        {"s + 1", with([](unsigned char *, unsigned char *s) { AddToNumber(s, 1); }), Pub(), NIMBRE_VERIFY_FAILED},
        {"r + s = n", with([](unsigned char *r, unsigned char *s) {
             // s becomes n - r in BIGNUM arithmetic, so both values stay in range but r + s = n.
             // SM2 verification rejects this, because t = (r + s) mod n is zero.
             std::memcpy(s, kOrder.data(), 32);
             std::unique_ptr<BIGNUM, decltype(&BN_free)> bs(BN_bin2bn(s, 32, nullptr), BN_free);
             std::unique_ptr<BIGNUM, decltype(&BN_free)> br(BN_bin2bn(r, 32, nullptr), BN_free);
             BN_sub(bs.get(), bs.get(), br.get());
             BN_bn2binpad(bs.get(), s, 32);
         }),
         Pub(), NIMBRE_VERIFY_FAILED},
        {"key off the curve", good, offCurve.data(), NIMBRE_VERIFY_FAILED},
        {"no key", good, nullptr, NIMBRE_NULL_ARGUMENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nimbre_.VerifySignWithHash(e.data(), 32, c.key, c.sig.data(), nullptr, 0), c.code);
    }
    // A null signature is refused before any digest or key work is done.
    EXPECT_EQ(nimbre_.VerifySignWithHash(e.data(), 32, Pub(), nullptr, nullptr, 0), NIMBRE_NULL_ARGUMENT);
    // The digest must be exactly 32 bytes: both 31 and 33 get NIMBRE_BAD_DIGEST_LENGTH.
    EXPECT_EQ(nimbre_.VerifySignWithHash(e.data(), 31, Pub(), good.data(), nullptr, 0), NIMBRE_BAD_DIGEST_LENGTH);
    EXPECT_EQ(nimbre_.VerifySignWithHash(e.data(), 33, Pub(), good.data(), nullptr, 0), NIMBRE_BAD_DIGEST_LENGTH);
}

TEST_F(NimbreTest, IdentifierLengthLimit)
{
    // 8191 bytes is 65528 bits, the largest byte count whose bit length stays under 65536. 8192
    // bytes would be 65536 bits, which no longer fits in two bytes.
    const std::string longest(8191, 'i');
    const std::string tooLong(8192, 'i');
    const Bytes message = to_bytes("m");
    Digest untouched;
    untouched.fill(0xAA);
    Digest out = untouched;

    EXPECT_EQ(nimbre_.GetHash(message.data(), 1, Pub(), out.data(),
                              reinterpret_cast<const unsigned char *>(tooLong.data()), 8192),
              NIMBRE_NO_DIGEST);
    // A refused identifier must leave the caller's output exactly as it was, here 0xAA in every
    // byte.
    EXPECT_EQ(out, untouched) << "written on failure";
    // The identifier is refused before the signature is read, so out is passed as the signature
    // and its 0xAA bytes are never checked.
    EXPECT_EQ(nimbre_.VerifySign(message.data(), 1, Pub(), out.data(),
                                 reinterpret_cast<const unsigned char *>(tooLong.data()), 8192),
              NIMBRE_NO_DIGEST);
    EXPECT_EQ(nimbre_.GetHash(message.data(), 1, Pub(), out.data(),
                              reinterpret_cast<const unsigned char *>(longest.data()), 8191),
              0u);

    // A long identifier hashes as OpenSSL's does (OpenSSL stops at 8,190 bytes).
    const std::string openSslLongest(8190, 'i');
    const Signature sig = RawSm2Signature(Key().sign_message(message, openSslLongest));
    EXPECT_EQ(nimbre_.VerifySign(message.data(), 1, Pub(), sig.data(),
                                 reinterpret_cast<const unsigned char *>(openSslLongest.data()), 8190),
              0u);
}

TEST_F(NimbreTest, DigestSequenceStates)
{
    const Bytes a = to_bytes("first"), b = to_bytes("second");
    Digest expectedB{}, out{};
    ASSERT_EQ(nimbre_.GetHash(b.data(), b.size(), nullptr, expectedB.data(), nullptr, 0), 0u);
    unsigned len = 32;

    // No digest is open yet, so both update and final are refused with NIMBRE_NO_DIGEST.
    EXPECT_EQ(nimbre_.HashUpdate(a.data(), a.size()), NIMBRE_NO_DIGEST);
    EXPECT_EQ(nimbre_.HashFinal(out.data(), len), NIMBRE_NO_DIGEST);

    // A second HashInit discards the first digest; a one-shot call leaves it alone.
    ASSERT_EQ(nimbre_.HashInit(a.data(), a.size(), nullptr, nullptr, 0), 0u);
    // This empty HashInit replaces the open digest of "first". The GetHash in between runs on its
    // own, so the final result is the digest of "second" alone.
    ASSERT_EQ(nimbre_.HashInit(nullptr, 0, nullptr, nullptr, 0), 0u);
    Digest scratch{};
    ASSERT_EQ(nimbre_.GetHash(a.data(), a.size(), nullptr, scratch.data(), nullptr, 0), 0u);
    ASSERT_EQ(nimbre_.HashUpdate(b.data(), b.size()), 0u);
    ASSERT_EQ(nimbre_.HashFinal(out.data(), len), 0u);
    EXPECT_EQ(out, expectedB);

    // A short output closes the digest too.
    ASSERT_EQ(nimbre_.HashInit(b.data(), b.size(), nullptr, nullptr, 0), 0u);
    // Giving 31 bytes of room fails with NIMBRE_BAD_LENGTH and leaves len as it was. It still
    // closes the digest, as the next update shows.
    len = 31;
    EXPECT_EQ(nimbre_.HashFinal(out.data(), len), NIMBRE_BAD_LENGTH);
    EXPECT_EQ(len, 31u);
    EXPECT_EQ(nimbre_.HashUpdate(b.data(), b.size()), NIMBRE_NO_DIGEST);

    // A failed HashInit leaves no digest open, not even the one before it.
    const std::string tooLong(8192, 'i');
    ASSERT_EQ(nimbre_.HashInit(a.data(), a.size(), nullptr, nullptr, 0), 0u);
    // A too-long identifier makes HashInit fail, and the digest opened just before is closed as
    // well.
    EXPECT_EQ(nimbre_.HashInit(a.data(), a.size(), Pub(), reinterpret_cast<const unsigned char *>(tooLong.data()),
                               8192),
              NIMBRE_NO_DIGEST);
    EXPECT_EQ(nimbre_.HashUpdate(a.data(), a.size()), NIMBRE_NO_DIGEST);

    // An object released with an open digest frees it (checked by the leak checker).
    Nimbre open;
    ASSERT_EQ(open.HashInit(a.data(), a.size(), Pub(), kId, kIdLen), 0u);
}

TEST_F(NimbreTest, NullInputsAreRefused)
{
    Digest out{};
    unsigned len = 32;
    // A null message with a nonzero length is refused, as is a null output even when the length is
    // 0.
    EXPECT_EQ(nimbre_.GetHash(nullptr, 5, nullptr, out.data(), nullptr, 0), NIMBRE_NULL_ARGUMENT);
    EXPECT_EQ(nimbre_.GetHash(nullptr, 0, nullptr, nullptr, nullptr, 0), NIMBRE_NULL_ARGUMENT);
    // A null message is accepted when its length is 0.
    ASSERT_EQ(nimbre_.HashInit(nullptr, 0, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(nimbre_.HashUpdate(nullptr, 5), NIMBRE_NULL_ARGUMENT);
    EXPECT_EQ(nimbre_.HashFinal(nullptr, len), NIMBRE_NULL_ARGUMENT);
    // After the refused HashUpdate and HashFinal calls, no digest is left open.
    EXPECT_EQ(nimbre_.HashUpdate(out.data(), 1), NIMBRE_NO_DIGEST);
}

} // namespace
