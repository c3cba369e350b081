/*
 * Checks the project's SM3 against published vectors and OpenSSL, and checks sm3_init_z, which
 * starts an SM3 context already fed with the SM2 Z value of an identifier and a public key.
 * our_sm3 and digest_with_z wrap the init, update and final sequence. The Z tests compare that
 * start against a Z input written out byte by byte, against OpenSSL SM2 signatures that verify
 * only when the digest is SM3 of Z followed by the message, and against the argument rules of
 * sm3_init_z. A null identifier gives the same Z as SM2_DEFAULT_IDENTIFIER, and a null identifier
 * with no key gives plain SM3.
 */
#include "tests/support/sm2_key.h"
#include "sm3/sm3.h"

#include <gtest/gtest.h>

#include <string>

using namespace qel::test;

namespace {

// One update over the whole message; the result is always 32 bytes.
Bytes our_sm3(const Bytes &message)
{
    sm3_ctx ctx;
    Bytes digest(32);
    sm3_init(&ctx);
    sm3_update(&ctx, message.data(), message.size());
    sm3_final(&ctx, digest.data());
    return digest;
}

// key holds a leading byte followed by x and y of 32 bytes each, so +1 and +33 point at x and y;
// the EXPECT inside records a refused init but the digest is still returned.
Bytes digest_with_z(const char *identifier, const std::array<unsigned char, 65> &key, const Bytes &message)
{
    sm3_ctx ctx;
    Bytes digest(32);
    EXPECT_EQ(sm3_init_z(&ctx, identifier, key.data() + 1, key.data() + 33), 1);
    sm3_update(&ctx, message.data(), message.size());
    sm3_final(&ctx, digest.data());
    return digest;
}

// Deterministic bytes that do not repeat every few positions; i*131+7 is cut to 8 bits, so i=2
// gives 269, stored as 13.
Bytes pattern(size_t length)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

} // namespace

TEST(Sm3, StandardVectors)
{
    // The second vector is "abcd" sixteen times, 64 bytes, exactly one block before padding, so
    // padding needs a block of its own.
    EXPECT_EQ(to_hex(our_sm3(to_bytes("abc"))), "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
    std::string sixty_four;
    for (int i = 0; i < 16; ++i)
        sixty_four += "abcd";
    EXPECT_EQ(to_hex(our_sm3(to_bytes(sixty_four))),
              "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732");
}

TEST(Sm3, MatchesOpenSslAroundBlockBoundaries)
{
    // SM3 pads with one marker byte and an 8-byte length, so 55 bytes is the longest tail that
    // still fits in one 64-byte block (55+1+8=64) and 56 forces an extra block; the other lengths
    // probe the same edge at later blocks and long inputs.
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 65537}) {
        Bytes message = pattern(length);
        EXPECT_EQ(to_hex(our_sm3(message)), to_hex(openssl_sm3(message))) << "length " << length;
    }
}

TEST(Sm3, PiecewiseUpdatesEqualOneUpdate)
{
    Bytes message = pattern(1000);
    // Piece sizes that do not divide 64 leave partial blocks buffered between updates; std::min
    // trims the last piece, so 999 ends with a single byte.
    for (size_t piece : {1, 3, 63, 64, 65, 100, 999}) {
        sm3_ctx ctx;
        Bytes digest(32);
        sm3_init(&ctx);
        for (size_t offset = 0; offset < message.size(); offset += piece)
            sm3_update(&ctx, message.data() + offset, std::min(piece, message.size() - offset));
        sm3_final(&ctx, digest.data());
        EXPECT_EQ(digest, openssl_sm3(message)) << "pieces of " << piece;
    }
}

// The 210-byte Z input of the default identifier, written out from the curve
// parameters, hashed in full by OpenSSL.
TEST(Sm2Z, PrecomputedDefaultIdentifierEqualsFullComputation)
{
    Sm2Key key;
    auto public_key = key.public_key();
    // The hex is 2 + 16 + four 32-byte values = 146 bytes; appending x and y, 64 bytes, skipping
    // the key's leading byte, gives the 210 checked below.
    Bytes input = from_hex("0080"
                           "31323334353637383132333435363738"
                           "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC"
                           "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93"
                           "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
                           "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");
    input.insert(input.end(), public_key.begin() + 1, public_key.end());
    ASSERT_EQ(input.size(), 210u);

    unsigned char z[32];
    // A null identifier and SM2_DEFAULT_IDENTIFIER must give the same Z, the one hashed from the
    // written-out input.
    ASSERT_EQ(sm2_compute_z(z, nullptr, public_key.data() + 1, public_key.data() + 33), 1);
    EXPECT_EQ(to_hex(z, 32), to_hex(openssl_sm3(input)));
    ASSERT_EQ(sm2_compute_z(z, SM2_DEFAULT_IDENTIFIER, public_key.data() + 1, public_key.data() + 33), 1);
    EXPECT_EQ(to_hex(z, 32), to_hex(openssl_sm3(input)));
}

TEST(Sm2Z, DigestWithZVerifiesAgainstOpenSslSignature)
{
    Sm2Key key;
    Bytes message = pattern(5000);
    Bytes signature = key.sign_message(message); // e = SM3(Z || M) inside OpenSSL

    EXPECT_TRUE(key.verify_digest(digest_with_z(nullptr, key.public_key(), message), signature));
    EXPECT_TRUE(key.verify_digest(digest_with_z(SM2_DEFAULT_IDENTIFIER, key.public_key(), message), signature));
    // Another identifier gives another Z, so the digest no longer matches what OpenSSL signed.
    EXPECT_FALSE(key.verify_digest(digest_with_z("ALICE123@YAHOO.COM", key.public_key(), message), signature));
}

TEST(Sm2Z, OtherIdentifiersAreHashedInFull)
{
    Sm2Key key;
    Bytes message = to_bytes("message");
    // OpenSSL refuses identifiers from 8,191 bytes on, one byte short of our limit.
    for (const std::string &identifier : {std::string("ALICE123@YAHOO.COM"), std::string(), std::string(8190, 'i')}) {
        Bytes signature = key.sign_message(message, identifier);
        EXPECT_TRUE(key.verify_digest(digest_with_z(identifier.c_str(), key.public_key(), message), signature))
            << identifier.size() << " identifier bytes";
    }
    // One differing identifier byte must change the digest, which shows the identifier really
    // enters Z.
    EXPECT_NE(digest_with_z("a", key.public_key(), message), digest_with_z("b", key.public_key(), message));
}

TEST(Sm2Z, InitDecidesByWhatIsGiven)
{
    Sm2Key key;
    auto public_key = key.public_key();
    const unsigned char *x = public_key.data() + 1;
    const unsigned char *y = public_key.data() + 33;
    // 8191 bytes is accepted and 8192 refused; 8191 bytes is 65528 bits, which fits the two-byte
    // bit length at the front of the Z input, while 8192 bytes would need 65536.
    std::string longest(8191, 'i');
    std::string too_long(8192, 'i');

    struct Case {
        const char *identifier;
        const unsigned char *xa;
        const unsigned char *ya;
        int expected;
    } cases[] = {
        {SM2_DEFAULT_IDENTIFIER, x, y, 1},
        {longest.c_str(), x, y, 1},
        {too_long.c_str(), x, y, 0},
        {SM2_DEFAULT_IDENTIFIER, nullptr, y, 0},
        {SM2_DEFAULT_IDENTIFIER, x, nullptr, 0},
        {nullptr, nullptr, nullptr, 1},
        {nullptr, x, y, 1},
        {nullptr, nullptr, y, 0},
        {nullptr, x, nullptr, 0},
    };
    for (const Case &c : cases) {
        sm3_ctx ctx;
        EXPECT_EQ(sm3_init_z(&ctx, c.identifier, c.xa, c.ya), c.expected)
            << (c.identifier ? std::to_string(strlen(c.identifier)) : "null") << " identifier bytes";
    }
}

TEST(Sm2Z, PlainStartIsPlainSm3)
{
    sm3_ctx ctx;
    Bytes message = to_bytes("abc");
    Bytes digest(32);
    // A null identifier and no key start plain SM3, so "abc" must hash as OpenSSL's SM3 does.
    ASSERT_EQ(sm3_init_z(&ctx, nullptr, nullptr, nullptr), 1);
    sm3_update(&ctx, message.data(), message.size());
    sm3_final(&ctx, digest.data());
    EXPECT_EQ(digest, openssl_sm3(message));
}
