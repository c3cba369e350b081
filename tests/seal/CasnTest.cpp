/*
 * Tests how the CASN base class decodes a DER SM2 signature into a fixed 128-byte blob. It also
 * covers SM2 verification of that blob against a public-key blob, the copy-or-reference handling
 * of input bytes, and the per-object reference time. The DER inputs come from small helpers:
 * Number makes an integer body, Tlv wraps a body in a tag and a one-byte length, and Signature
 * builds the SEQUENCE of r and s. Decoding must write the blob only on success. Each case checks
 * this by starting from a blob filled with 0xEE and comparing afterwards.
 */
#include "seal/der/CASN.h"
#include "seal/errors/ErrorCodes.h"

#include "HeapBytes.h"
#include "keys/nimbre/Nimbre.h"
#include "tests/keys/nimbre/RawSm2Signature.h"
#include "tests/support/sm2_key.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using qel::test::Bytes;
using qel::seal::CASN;
using qel::seal::SM2_SIGNATURE_BLOB_LENGTH;
using Blob = std::array<unsigned char, SM2_SIGNATURE_BLOB_LENGTH>;

// Shows the protected state that the derived DER objects work with.
class Probe : public CASN {
public:
    using CASN::CASN;
    const unsigned char *Data() const { return data_; }
    size_t Length() const { return length_; }
};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Tlv(unsigned char tag, const Bytes &content)
{
    // The length is a single byte, so contents must stay under 128 bytes to be a valid short-form
    // length. The largest body here is 99 bytes: a 63-byte r and a 32-byte s, each with its tag
    // and length.
    return Concat({{tag, static_cast<unsigned char>(content.size())}, content});
}

// length bytes, the first one given, the others 0x11.
Bytes Number(unsigned char first, size_t length)
{
    Bytes n(length, 0x11);
    if (length)
        n[0] = first;
    return n;
}

Bytes Signature(const Bytes &r, const Bytes &s)
{
    return Tlv(0x30, Concat({Tlv(0x02, r), Tlv(0x02, s)}));
}

// The blob expected for r and s of at most 32 bytes: each right-aligned in its half.
Blob Expected(const Bytes &r, const Bytes &s)
{
    Blob blob{};
    // r ends at byte 64 and s at byte 128. With 32-byte numbers they start at offsets 32 and 96,
    // and the leading 32 bytes of each half stay zero.
    std::memcpy(blob.data() + 64 - r.size(), r.data(), r.size());
    std::memcpy(blob.data() + 128 - s.size(), s.data(), s.size());
    return blob;
}

Blob Untouched()
{
    Blob blob;
    // 0xEE marks bytes that decoding has not written.
    blob.fill(0xEE);
    return blob;
}

// A single 0x00 before the SEQUENCE is skipped. Leading zero bytes of a number are dropped, so
// 0x00 0x00 followed by 32 bytes starting with 0x80 still fits in its 32 bytes.
TEST(CasnDecodeSm2Signature, AcceptsPositiveNumbersOfAtMost32Bytes)
{
    const Bytes plain = Number(0x7F, 32), low = Number(0x01, 32);
    const struct {
        const char *name;
        Bytes value;
        Blob blob;
    } cases[] = {
        {"32 and 32 bytes", Signature(plain, low), Expected(plain, low)},
        {"after a BIT STRING's unused-bits byte", Concat({{0x00}, Signature(plain, low)}), Expected(plain, low)},
        {"32 bytes with a leading zero byte", Signature(Number(0x00, 32), low), Expected(Number(0x00, 32), low)},
        {"0x00 before a top bit", Signature(Concat({{0x00}, Number(0x80, 32)}), Concat({{0x00}, Number(0xFF, 32)})),
         Expected(Number(0x80, 32), Number(0xFF, 32))},
        {"two zero bytes before a top bit", Signature(Concat({{0x00, 0x00}, Number(0x80, 32)}), low),
         Expected(Number(0x80, 32), low)},
        {"one-byte numbers", Signature({0x05}, {0x7F}), Expected({0x05}, {0x7F})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HeapBytes value(c.value);
        // A CASN over no data, used only for its decoding and its error state.
        Probe casn(nullptr, 0, false);
        Blob blob = Untouched();
        ASSERT_EQ(casn.DecodeSm2Signature(blob.data(), blob.size(), value.data(), value.size()), 1);
        EXPECT_EQ(blob, c.blob);
        EXPECT_EQ(casn.ErrorCode(), 0u);
    }
}

// Well-formed DER whose numbers are not positive and at most 32 significant bytes, or that has
// trailing bytes, returns 0 without an error code. Malformed DER also sets NO_DISPLAY_OR_BAD_DATA
// and its message.
TEST(CasnDecodeSm2Signature, RefusesOtherValues)
{
    const Bytes good = Number(0x7F, 32);
    const Bytes whole = Signature(good, good);
    const auto data = qel::seal::NO_DISPLAY_OR_BAD_DATA;
    const struct {
        const char *name;
        Bytes value;
        uint32_t code; // 0: refused without a code
    } cases[] = {
        {"32 bytes with the top bit (negative)", Signature(Number(0x80, 32), good), 0},
        {"0x00 before a byte below 0x80", Signature(Concat({{0x00}, Number(0x7F, 32)}), good), 0},
        {"33 significant bytes", Signature(Number(0x01, 33), good), 0},
        {"63 significant bytes", Signature(Number(0x01, 63), good), 0},
        {"33 significant bytes in s", Signature(good, Number(0x01, 33)), 0},
        {"zero-length r", Signature({}, good), 0},
        {"zero-length s", Signature(good, {}), 0},
        {"a byte after the SEQUENCE", Concat({whole, {0x00}}), 0},
        {"only zero bytes", Bytes(3, 0x00), data},
        {"SEQUENCE one byte short", Bytes(whole.begin(), whole.end() - 1), data},
        {"no s", Tlv(0x30, Tlv(0x02, good)), data},
        {"r longer than the SEQUENCE", Tlv(0x30, {0x02, 0x05, 0x01, 0x02}), data},
        {"r with a constructed tag", Tlv(0x30, Concat({Tlv(0x30, good), Tlv(0x02, good)})), data},
        {"a primitive outer element", Tlv(0x04, Concat({Tlv(0x02, good), Tlv(0x02, good)})), data},
        {"indefinite length", Concat({{0x30, 0x80}, Tlv(0x02, good), Tlv(0x02, good), {0x00, 0x00}}), data},
        {"length 2^32 - 1", {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x01}, data},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HeapBytes value(c.value);
        Probe casn(nullptr, 0, false);
        Blob blob = Untouched();
        EXPECT_EQ(casn.DecodeSm2Signature(blob.data(), blob.size(), value.data(), value.size()), 0);
        EXPECT_EQ(blob, Untouched()) << "written on failure";
        EXPECT_EQ(casn.ErrorCode(), c.code);
        // With no error code the message is empty.
        EXPECT_EQ(casn.ErrorText(), c.code ? "数据错误" : "");
    }

    // An output shorter than 128 bytes, a null output, a null input or an empty input each return
    // 0.
    Probe casn(nullptr, 0, false);
    Blob blob = Untouched();
    EXPECT_EQ(casn.DecodeSm2Signature(blob.data(), 127, whole.data(), whole.size()), 0);
    EXPECT_EQ(casn.DecodeSm2Signature(nullptr, 128, whole.data(), whole.size()), 0);
    EXPECT_EQ(casn.DecodeSm2Signature(blob.data(), 128, nullptr, whole.size()), 0);
    EXPECT_EQ(casn.DecodeSm2Signature(blob.data(), 128, whole.data(), 0), 0);
}

TEST(CasnDecodeSm2Signature, EveryTruncationFailsCleanly)
{
    // The input holds every optional part: the leading 0x00, and an r with a 0x00 before its top
    // bit. So the prefixes cut through each kind of element.
    const Bytes full = Concat({{0x00}, Signature(Concat({{0x00}, Number(0x80, 32)}), Number(0x22, 32))});
    // Every length from 0 up to one short of the whole is tried. None may succeed or write to the
    // blob.
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        const HeapBytes cut(full.data(), length);
        Probe casn(nullptr, 0, false);
        Blob blob = Untouched();
        EXPECT_EQ(casn.DecodeSm2Signature(blob.data(), blob.size(), cut.data(), cut.size()), 0);
        EXPECT_EQ(blob, Untouched());
    }
}

class CasnSm2Verify : public ::testing::Test {
protected:
    // ECCPUBLICKEYBLOB: bit length, then X and Y right-aligned in 64 bytes each.
    std::array<unsigned char, qel::seal::SM2_PUBLIC_KEY_BLOB_LENGTH> PublicKeyBlob() const
    {
        std::array<unsigned char, qel::seal::SM2_PUBLIC_KEY_BLOB_LENGTH> blob{};
        blob[1] = 0x01; // 256 bits, little-endian
        // public_key() is an uncompressed point: X is bytes 1 to 32 and Y bytes 33 to 64. They go
        // to offsets 36 and 100, the last 32 bytes of each 64-byte field after the 4-byte bit
        // length.
        const auto key = key_.public_key();
        std::memcpy(blob.data() + 36, key.data() + 1, 32);
        std::memcpy(blob.data() + 100, key.data() + 33, 32);
        return blob;
    }

    qel::test::Sm2Key key_;
    const Bytes message_ = Bytes{'t', 'b', 's'};
};

TEST_F(CasnSm2Verify, VerifiesADecodedOpenSslSignature)
{
    const Bytes der = key_.sign_message(message_);
    const auto pub = PublicKeyBlob();
    Probe casn(nullptr, 0, false);
    // EnsureVerifier must come before Sm2Verify. Without it Sm2Verify returns NO_DEVICE_LIBRARY,
    // as NeedsAVerifier shows.
    casn.EnsureVerifier();
    Blob sig{};
    ASSERT_EQ(casn.DecodeSm2Signature(sig.data(), sig.size(), der.data(), der.size()), 1);

    // A return of 0 means the signature verified.
    EXPECT_EQ(casn.Sm2Verify(pub.data(), message_.data(), message_.size(), sig.data(), SM2_DEFAULT_IDENTIFIER,
                             SM2_DEFAULT_IDENTIFIER_LENGTH),
              0u);
    EXPECT_EQ(casn.ErrorCode(), 0u);

    // A different signer identifier enters the SM2 digest, so the same signature fails and the
    // code stays in ErrorCode.
    EXPECT_EQ(casn.Sm2Verify(pub.data(), message_.data(), message_.size(), sig.data(), "1234567812345670", 16),
              NIMBRE_VERIFY_FAILED);
    EXPECT_EQ(casn.ErrorCode(), NIMBRE_VERIFY_FAILED);

    // Only the low 32 bytes of each 64-byte field count.
    Blob padded = sig;
    // Offsets 0 and 64 lie in the unused upper halves of r and s; offsets 4 and 68 lie in those of
    // X and Y.
    padded[0] = padded[64] = 0x55;
    auto paddedPub = pub;
    paddedPub[4] = paddedPub[68] = 0x55;
    EXPECT_EQ(casn.Sm2Verify(paddedPub.data(), message_.data(), message_.size(), padded.data(), SM2_DEFAULT_IDENTIFIER,
                             SM2_DEFAULT_IDENTIFIER_LENGTH),
              0u);
}

// A number with a nonzero byte above its 32 would still verify if only its
// low 32 bytes were kept; such a second encoding of a signature is refused.
TEST_F(CasnSm2Verify, RefusesAMalleatedEncoding)
{
    const auto rs = RawSm2Signature(key_.sign_message(message_));
    const Bytes r(rs.begin(), rs.begin() + 32), s(rs.begin() + 32, rs.end());
    // r gets a 0x01 in front, giving 33 significant bytes. s gets a 0x00 only when its top bit is
    // set, so s stays a valid positive integer and only r causes the refusal.
    const Bytes malleated = Signature(Concat({{0x01}, r}), (s[0] & 0x80) ? Concat({{0x00}, s}) : s);
    Probe casn(nullptr, 0, false);
    Blob sig = Untouched();
    EXPECT_EQ(casn.DecodeSm2Signature(sig.data(), sig.size(), malleated.data(), malleated.size()), 0);
}

TEST_F(CasnSm2Verify, NeedsAVerifier)
{
    const auto pub = PublicKeyBlob();
    Blob sig{};
    Probe casn(nullptr, 0, false);
    EXPECT_EQ(casn.Sm2Verify(pub.data(), message_.data(), message_.size(), sig.data(), SM2_DEFAULT_IDENTIFIER,
                             SM2_DEFAULT_IDENTIFIER_LENGTH),
              qel::seal::NO_DEVICE_LIBRARY);
    EXPECT_EQ(casn.ErrorCode(), qel::seal::NO_DEVICE_LIBRARY);
}

TEST(Casn, KeepsAZeroTerminatedCopyOrAReference)
{
    unsigned char source[3] = {0x30, 0x01, 0x05};
    // true makes a private copy; false keeps the caller's pointer.
    Probe copy(source, sizeof source, true);
    Probe reference(source, sizeof source, false);
    // The source changes after both objects exist, so the copy must still hold 0x05.
    source[2] = 0x07;

    ASSERT_NE(copy.Data(), nullptr);
    EXPECT_NE(copy.Data(), source);
    EXPECT_EQ(copy.Length(), 3u);
    EXPECT_EQ(copy.Data()[2], 0x05);
    // The copy has one zero byte past its length.
    EXPECT_EQ(copy.Data()[3], 0x00);
    EXPECT_EQ(reference.Data(), source);
    EXPECT_EQ(reference.Length(), 3u);

    Probe empty(source, 0, true);
    EXPECT_EQ(empty.Length(), 0u);
}

TEST(Casn, ReferenceTimeIsFixedAtFirstUse)
{
    Probe casn(nullptr, 0, false);
    const std::string first = casn.ReferenceTime();
    // 15 characters ending in Z, as in a GeneralizedTime to the second.
    ASSERT_EQ(first.size(), 15u);
    EXPECT_EQ(first.back(), 'Z');
    // Sleeping past a full second makes the clock show a new second. A fresh object must then get
    // a different time, while the first keeps its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(casn.ReferenceTime(), first);
    Probe later(nullptr, 0, false);
    EXPECT_NE(later.ReferenceTime(), first);
}

} // namespace
