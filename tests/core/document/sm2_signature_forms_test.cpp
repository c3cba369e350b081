// SM2 signatures in the forms seal signatures hold them verify, whatever
// leading zero bytes their numbers have; nothing else does.
#include "core/document/seal_value.h"
#include "tests/seal/kit/KitDer.h"
#include "tests/support/sm2_key.h"

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>

#include <memory>

namespace qel::test {
namespace {

using kit::Cat;
using kit::Seq;
using kit::Tlv;

constexpr unsigned char kInteger = 0x02;

struct Numbers {
    Bytes r, s; // 32 bytes each, big-endian
};

Numbers numbers_of(const Bytes &der)
{
    const unsigned char *p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, long(der.size())),
                                                              &ECDSA_SIG_free);
    Numbers out{Bytes(32), Bytes(32)};
    if (!sig || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.r.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.s.data(), 32) != 32)
        return {};
    return out;
}

// As keys write a number: all 32 bytes, leading zero bytes kept, and a zero
// byte before a first byte of 0x80 or more.
Bytes key_integer(Bytes number)
{
    if (number[0] & 0x80)
        number.insert(number.begin(), 0x00);
    return Tlv(kInteger, number);
}

TEST(Sm2SignatureForms, AsKeysAndOtherProducersWriteThemVerifyAndNothingElse)
{
    const Sm2Key key;
    const Bytes message = to_bytes("the signed part of a seal signature");
    // A signature one of whose numbers is below 2^248, so that its 32-byte
    // form starts with a zero byte, which DER does not allow.
    Bytes der;
    Numbers n;
    for (int tries = 0; tries < 20000 && !(n.r.size() == 32 && (n.r[0] == 0 || n.s[0] == 0)); ++tries) {
        der = key.sign_message(message);
        n = numbers_of(der);
    }
    ASSERT_TRUE(n.r[0] == 0 || n.s[0] == 0) << "no signature with a short number";

    const struct {
        const char *name;
        Bytes signature;
        bool verifies;
    } cases[] = {
        {"DER", der, true},
        {"numbers of 32 bytes, leading zero bytes kept", Seq({key_integer(n.r), key_integer(n.s)}), true},
        {"r || s", Cat({n.r, n.s}), true},
        {"a byte after the numbers", Cat({Seq({key_integer(n.r), key_integer(n.s)}), {0x00}}), false},
        {"a negative r", Seq({Tlv(kInteger, Cat({{0xFF}, n.r})), key_integer(n.s)}), false},
        {"an r of 33 bytes", Seq({Tlv(kInteger, Cat({{0x01}, n.r})), key_integer(n.s)}), false},
        {"r and s swapped", Seq({key_integer(n.s), key_integer(n.r)}), false},
        {"no s", Seq({key_integer(n.r)}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(seal_sm2_verifies(key.pkey(), message.data(), message.size(), c.signature.data(), c.signature.size()),
                  c.verifies ? 1 : 0);
    }
    const Bytes other = to_bytes("another message");
    EXPECT_EQ(seal_sm2_verifies(key.pkey(), other.data(), other.size(), der.data(), der.size()), 0);
    const Sm2Key another_key;
    EXPECT_EQ(seal_sm2_verifies(another_key.pkey(), message.data(), message.size(), der.data(), der.size()), 0);
}

} // namespace
} // namespace qel::test
