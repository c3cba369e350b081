// The SM3 exports of qelSignToolUtils: plain digests, digests after the Z
// value checked against signatures OpenSSL makes, what the start takes, and
// a finish without room that keeps the context.
#include "clients/signtoolutils/qelSignToolUtils.h"
#include "tests/support/sm2_key.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::test {
namespace {

// The digest of message through the exports; empty when the start refuses.
Bytes Digest(const unsigned char *key, int keyLength, const char *id, const Bytes &message, size_t piece = 1000)
{
    // Starts a context with the key, its length and the identifier; the test cases show a null
    // context only for a refused start, which comes back here as an empty digest.
    sm3_ctx *ctx = qelSM3HashInit(key, keyLength, id);
    if (!ctx)
        return {};
    // Feeds the message in pieces of piece bytes, the last one shorter. For example, 5000 bytes at
    // 1000 make five updates, and 64 bytes at 7 make nine pieces of 7 and one of 1.
    for (size_t at = 0; at < message.size(); at += piece)
        EXPECT_EQ(qelSM3HashUpdate(ctx, message.data() + at, std::min(piece, message.size() - at)), 0);
    Bytes digest(32);
    // The length goes in as the room in digest and comes back as the number of bytes written.
    int length = 32;
    EXPECT_EQ(qelSM3HashFinal(ctx, digest.data(), &length), 0);
    EXPECT_EQ(length, 32);
    return digest;
}

Bytes Pattern(size_t length)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

TEST(Sm3Exports, PlainDigestsAreSm3)
{
    EXPECT_EQ(to_hex(Digest(nullptr, 0, nullptr, to_bytes("abc"))),
              "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
    // Sixty-four bytes fill exactly one SM3 block. Hashing them in 7-byte pieces makes the updates
    // straddle the block's end.
    std::string sixtyFour;
    for (int i = 0; i < 16; ++i)
        sixtyFour += "abcd";
    EXPECT_EQ(to_hex(Digest(nullptr, 0, nullptr, to_bytes(sixtyFour), 7)),
              "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732");
}

TEST(Sm3Exports, DigestWithZMatchesOpenSslSignatures)
{
    Sm2Key key;
    const auto publicKey = key.public_key();
    const Bytes message = Pattern(5000);
    // OpenSSL signs over SM3(Z || message) with the identifier. The exports' digest, made from the
    // 65-byte public key and the same identifier, must verify against that signature, for the
    // default identifier and for another one.
    for (const std::string id : {SM2_DEFAULT_IDENTIFIER, "ALICE123@YAHOO.COM"}) {
        const Bytes signature = key.sign_message(message, id); // over SM3(Z || message)
        EXPECT_TRUE(key.verify_digest(Digest(publicKey.data(), 65, id.c_str(), message), signature)) << id;
    }
}

TEST(Sm3Exports, StartTakesAKeyOnlyWithItsLengthAndAnIdentifier)
{
    Sm2Key key;
    const auto publicKey = key.public_key();
    const Bytes message = to_bytes("message");
    const Bytes plain = openssl_sm3(message);
    const Bytes withZ = Digest(publicKey.data(), 65, SM2_DEFAULT_IDENTIFIER, message);
    // If the Z digest equalled the plain one, the cases below could not tell a fallback from a
    // real Z digest.
    ASSERT_NE(withZ, plain);
    // ENTL holds the identifier's length in bits in 16 bits, and 8192 bytes is 65536 bits, one
    // more than fits.
    const std::string tooLong(8192, 'i');

    struct Case {
        const char *name;
        const unsigned char *key;
        int length;
        const char *id;
        Bytes expected; // empty: refused
    } cases[] = {
        {"key, length and identifier", publicKey.data(), 65, SM2_DEFAULT_IDENTIFIER, withZ},
        {"64-byte key", publicKey.data(), 64, SM2_DEFAULT_IDENTIFIER, {}},
        {"66-byte key", publicKey.data(), 66, SM2_DEFAULT_IDENTIFIER, {}},
        {"no identifier: plain", publicKey.data(), 65, nullptr, plain},
        {"no length: plain", publicKey.data(), 0, SM2_DEFAULT_IDENTIFIER, plain},
        {"no key: plain", nullptr, 65, SM2_DEFAULT_IDENTIFIER, plain},
        {"identifier too long for ENTL", publicKey.data(), 65, tooLong.c_str(), {}},
    };
    // A key length other than 65 is refused. A null identifier, a zero length or a null key falls
    // back to the plain digest instead of being refused.
    for (const Case &c : cases)
        EXPECT_EQ(Digest(c.key, c.length, c.id, message), c.expected) << c.name;
}

TEST(Sm3Exports, FinishWithoutRoomKeepsTheContext)
{
    sm3_ctx *ctx = qelSM3HashInit(nullptr, 0, nullptr);
    ASSERT_NE(ctx, nullptr);
    qelSM3HashUpdate(ctx, reinterpret_cast<const unsigned char *>("ab"), 2);
    Bytes digest(32, 0xEE);
    // A room of 16 is too small for 32 bytes. The finish fails with -1 and leaves both the length
    // and the output bytes as they were.
    int length = 16;
    EXPECT_EQ(qelSM3HashFinal(ctx, digest.data(), &length), -1);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(digest, Bytes(32, 0xEE));
    // A null length pointer is refused as well.
    EXPECT_EQ(qelSM3HashFinal(ctx, digest.data(), nullptr), -1);

    // The context still holds "ab", so adding "c" and finishing must give the digest of "abc".
    qelSM3HashUpdate(ctx, reinterpret_cast<const unsigned char *>("c"), 1);
    length = 32;
    ASSERT_EQ(qelSM3HashFinal(ctx, digest.data(), &length), 0);
    EXPECT_EQ(digest, openssl_sm3(to_bytes("abc")));
}

} // namespace
} // namespace qel::test
