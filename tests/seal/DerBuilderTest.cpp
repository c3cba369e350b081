/*
 * Tests DerBuilder, which writes nested DER elements into one growing buffer, by reading its
 * output back with DerCursor and ReadWhole. An element is started with Open, filled with Add (tag
 * plus content) or AddBytes (raw bytes), and finished with Close, which widens the one length byte
 * reserved at Open to the form the content needs. A failed call leaves the builder failed until
 * Clear. EncodeLength either only sizes a length field (null output) or writes it.
 */
#include "seal/der/DerBuilder.h"
#include "seal/der/DerCursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qel::seal::DerBuilder;
using qel::seal::DerCursor;
using qel::seal::DerElement;
using Bytes = std::vector<unsigned char>;

// Copies the builder's current bytes, so they can still be compared after the builder goes on
// changing.
Bytes Built(const DerBuilder &builder)
{
    return Bytes(builder.Data().begin(), builder.Data().end());
}

// Byte i is the low 8 bits of i * 7 + 1 (1, 8, 15, ...), so a shifted or misplaced byte shows up
// in a comparison.
Bytes Pattern(size_t length)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return bytes;
}

TEST(DerBuilder, EncodeLengthTable)
{
    // Below 128 the length is one byte; above that it is 0x80 plus a count of one to three
    // big-endian bytes. From 2^24 up a fourth byte would be needed, so those lengths are refused
    // with a count of 0.
    const struct {
        size_t length;
        Bytes bytes; // empty: refused
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {65535, {0x82, 0xFF, 0xFF}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
        {16777215, {0x83, 0xFF, 0xFF, 0xFF}},
        {16777216, {}},
        {static_cast<size_t>(-1), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        // With a null output only the count is computed, and it must match the count of the real
        // write.
        EXPECT_EQ(DerBuilder::EncodeLength(nullptr, c.length), c.bytes.size());
        // The 0xEE sentinels show any byte written beyond the returned count.
        unsigned char out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        const size_t count = DerBuilder::EncodeLength(out, c.length);
        ASSERT_EQ(count, c.bytes.size());
        EXPECT_EQ(Bytes(out, out + count), c.bytes);
        EXPECT_EQ(out[count], 0xEE) << "wrote past its count";
    }
}

TEST(DerBuilder, WritesASequenceOfElements)
{
    const std::string property(200, 'p');
    const Bytes blob = Pattern(300);
    const unsigned char version = 4;
    DerBuilder builder;
    builder.Open(0x30);
    builder.Add(0x02, {&version, 1});
    builder.Add(0x16, {reinterpret_cast<const unsigned char *>(property.data()), property.size()});
    builder.Add(0x04, blob);
    ASSERT_TRUE(builder.Close());

    const Bytes built = Built(builder);
    // The content is 3 (INTEGER) + 203 (0x16, 0x81 0xC8, 200 bytes) + 304 (0x04, 0x82 0x01 0x2C,
    // 300 bytes) = 510 = 0x01FE, which needs the two-byte long form.
    const Bytes expectedStart = {0x30, 0x82, 0x01, 0xFE, 0x02, 0x01, 0x04, 0x16, 0x81, 0xC8, 'p'};
    ASSERT_GE(built.size(), expectedStart.size());
    EXPECT_EQ(Bytes(built.begin(), built.begin() + expectedStart.size()), expectedStart);

    // The cursor takes back what the builder wrote.
    DerElement sequence;
    ASSERT_TRUE(qel::seal::ReadWhole(builder.Data(), true, sequence));
    DerCursor children(sequence.content);
    for (size_t expected : {size_t{1}, property.size(), blob.size()}) {
        DerElement child;
        ASSERT_TRUE(children.Primitive(child));
        EXPECT_EQ(child.content.size(), expected);
    }
    EXPECT_TRUE(children.AtEnd());
    // The OCTET STRING was added last, so its content ends the buffer.
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), built.end() - static_cast<long>(blob.size())));
}

// A closed element's length widens from the one byte reserved at Open to
// what its content needs, and its parent's length counts the wider header.
TEST(DerBuilder, ClosedLengthsTakeEveryForm)
{
    for (size_t length :
         {size_t{0}, size_t{127}, size_t{128}, size_t{255}, size_t{256}, size_t{65535}, size_t{65536}, size_t{70000}}) {
        SCOPED_TRACE(length);
        const Bytes content = Pattern(length);
        DerBuilder builder;
        builder.Open(0x30);
        builder.Open(0xA0);
        // AddBytes appends raw content with no header, so the inner content is exactly length
        // bytes.
        builder.AddBytes(content);
        builder.Close();
        // A zero-length element after the widened child shows that bytes following a rewritten
        // header still land where the parser looks for them.
        builder.Add(0x05, {});
        ASSERT_TRUE(builder.Close());

        DerElement outer, inner, null;
        ASSERT_TRUE(qel::seal::ReadWhole(builder.Data(), true, outer));
        DerCursor children(outer.content);
        ASSERT_TRUE(children.Constructed(inner));
        ASSERT_TRUE(children.Primitive(null));
        EXPECT_TRUE(children.AtEnd());
        EXPECT_EQ(inner.tag, 0xA0);
        EXPECT_TRUE(std::equal(content.begin(), content.end(), inner.content.begin(), inner.content.end()));
        // The header is one tag byte plus the length field; for 70000 that is 1 + 4 = 5 bytes.
        EXPECT_EQ(inner.whole.size() - inner.content.size(), DerBuilder::EncodeLength(nullptr, length) + 1);
        EXPECT_EQ(null.tag, 0x05);
    }
}

// The signature is made over a closed TBS element while the outer element
// is still open: its bytes must already be final.
TEST(DerBuilder, AClosedChildIsFinalWhileItsParentIsOpen)
{
    DerBuilder builder;
    builder.Open(0x30);
    // This offset is just past the outer tag and its reserved length byte, which is where the
    // inner element starts.
    const size_t start = builder.Size();
    builder.Open(0x30);
    builder.Add(0x04, Pattern(200));
    builder.Close();
    // Snapshot of the inner element right after its Close; widening the outer header later must
    // move these bytes without changing them.
    const Bytes child(builder.Data().begin() + static_cast<long>(start), builder.Data().end());
    builder.Add(0x04, Pattern(100));
    ASSERT_TRUE(builder.Close());

    DerElement outer, first;
    ASSERT_TRUE(qel::seal::ReadWhole(builder.Data(), true, outer));
    ASSERT_TRUE(DerCursor(outer.content).Constructed(first));
    EXPECT_EQ(Bytes(first.whole.begin(), first.whole.end()), child);
}

TEST(DerBuilder, AFailureRefusesEverythingUntilCleared)
{
    DerBuilder builder;
    builder.Open(0x30);
    // One byte over the limit fails in Add itself and marks the builder failed.
    EXPECT_FALSE(builder.Add(0x04, Bytes(qel::seal::DER_MAX_CONTENT_LENGTH + 1)));
    EXPECT_TRUE(builder.Failed());
    // Once the builder has failed, each further call in this sequence is refused.
    EXPECT_FALSE(builder.Add(0x05, {}));
    EXPECT_FALSE(builder.Close());

    builder.Clear();
    EXPECT_FALSE(builder.Failed());
    EXPECT_EQ(builder.Size(), 0u);
    EXPECT_FALSE(builder.Close()) << "nothing is open";
    builder.Clear();

    // Content beyond three length bytes is refused at Close too.
    builder.Open(0x30);
    // AddBytes accepts the oversized content; the refusal comes only when Close must encode its
    // length.
    builder.AddBytes(Bytes(qel::seal::DER_MAX_CONTENT_LENGTH + 1));
    EXPECT_FALSE(builder.Close());
    builder.Clear();
    builder.Open(0x30);
    builder.AddBytes(Bytes(qel::seal::DER_MAX_CONTENT_LENGTH));
    EXPECT_TRUE(builder.Close());
    // The header is the tag, the 0x83 byte and three length bytes, 5 bytes on top of the content.
    EXPECT_EQ(builder.Size(), qel::seal::DER_MAX_CONTENT_LENGTH + 5);
}

} // namespace
