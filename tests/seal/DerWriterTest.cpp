/*
 * Tests DerWriter, which writes DER headers and tag-length-value elements into a caller's buffer
 * from a start offset. Without a buffer it only counts bytes. Position() tracks the offset
 * reached, and WriteHeader also advances past the content it announces. This allows a two-pass
 * build: size the content, write it after room for the header, then write the header at offset 0.
 * The written bytes are read back with DerReader.
 */
#include "der/DerReader.h"
#include "der/DerWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using seal::DerReader;
using seal::DerWriter;
using Bytes = std::vector<unsigned char>;

// Lengths from 2^24 up are refused with a count of 0; smaller ones take the short form or 0x80
// plus one to three bytes.
TEST(DerWriter, EncodeLengthTable)
{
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // The count is returned as an int here; with a null output it is only computed.
        EXPECT_EQ(DerWriter::EncodeLength(nullptr, c.length), static_cast<int>(c.bytes.size()));
        unsigned char out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        const int count = DerWriter::EncodeLength(out, c.length);
        ASSERT_EQ(count, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(Bytes(out, out + count), c.bytes);
        EXPECT_EQ(out[count], 0xEE) << "wrote past its count";
    }
}

TEST(DerWriter, SizePassAndWritePassAgree)
{
    const std::string property(200, 'p');
    const Bytes blob(300, 0xB1);
    const unsigned char version = 4;

    // Pass 1: SEQUENCE { INTEGER 4, IA5String, OCTET STRING }, sizes only. The content pointers are not read.
    DerWriter sizing;
    // Each call adds the tag, the length field and the content size to Position: 3, then 203, then
    // 304.
    ASSERT_TRUE(sizing.WriteTlv(0x02, nullptr, 1));
    ASSERT_TRUE(sizing.WriteTlv(0x16, nullptr, property.size()));
    ASSERT_TRUE(sizing.WriteTlv(0x04, nullptr, blob.size()));
    // 510 = 3 + 203 + 304 content bytes.
    const size_t contentLength = sizing.Position();
    DerWriter outer;
    ASSERT_TRUE(outer.WriteHeader(0x30, contentLength));
    // WriteHeader moved past both the header and the announced content: 4 + 510 = 514, so the
    // header is 4 bytes.
    const size_t total = outer.Position();
    const size_t header = total - contentLength;

    // Pass 2 into an exact-size buffer: content after the header, then the header.
    std::unique_ptr<unsigned char[]> storage(new unsigned char[total]);
    unsigned char* buffer = storage.get();
    // Starting at offset header leaves exactly the header's room in front of the content.
    DerWriter content(buffer, total, header);
    ASSERT_TRUE(content.WriteTlv(0x02, &version, 1));
    ASSERT_TRUE(content.WriteTlv(0x16, reinterpret_cast<const unsigned char*>(property.data()), property.size()));
    ASSERT_TRUE(content.WriteTlv(0x04, blob.data(), blob.size()));
    EXPECT_EQ(content.Position(), total);
    // The header written at offset 0 ends at total, because Position counts the 510 content bytes
    // already in place.
    DerWriter head(buffer, total, 0);
    ASSERT_TRUE(head.WriteHeader(0x30, contentLength));
    EXPECT_EQ(head.Position(), total);

    const Bytes expectedStart = {0x30, 0x82, 0x01, 0xFE, 0x02, 0x01, 0x04, 0x16, 0x81, 0xC8, 'p'};
    EXPECT_EQ(Bytes(buffer, buffer + expectedStart.size()), expectedStart);

    // The reader takes back what the writer wrote.
    DerReader reader;
    size_t t = 0, c = 0;
    ASSERT_EQ(reader.ReadConstructed(buffer, total, t, c), 0);
    EXPECT_EQ(t, total);
    // Content begins total - content bytes into the element.
    const unsigned char* p = buffer + t - c;
    size_t left = c;
    for (size_t expected : {size_t{1}, property.size(), blob.size()}) {
        ASSERT_EQ(reader.ReadPrimitive(p, left, t, c), 0);
        EXPECT_EQ(c, expected);
        p += t;
        left -= t;
    }
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Bytes(p - blob.size(), p), blob);
}

TEST(DerWriter, NeverWritesPastItsCapacity)
{
    const Bytes blob(10, 0x11);
    // A 10-byte OCTET STRING needs 12 bytes in all; each smaller capacity, 0 included, must fail
    // without moving Position.
    for (size_t capacity = 0; capacity < 12; ++capacity) {
        SCOPED_TRACE(capacity);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[capacity]);
        DerWriter tlv(buffer.get(), capacity);
        EXPECT_FALSE(tlv.WriteTlv(0x04, blob.data(), blob.size()));
        EXPECT_EQ(tlv.Position(), 0u);
        // A header is refused too when the content announced would not fit.
        DerWriter header(buffer.get(), capacity);
        EXPECT_FALSE(header.WriteHeader(0x30, blob.size()));
    }
    unsigned char exact[12];
    DerWriter fits(exact, sizeof exact);
    EXPECT_TRUE(fits.WriteTlv(0x04, blob.data(), blob.size()));

    // A writer placed beyond its buffer writes nothing.
    DerWriter beyond(exact, sizeof exact, 13);
    EXPECT_FALSE(beyond.WriteTlv(0x05, nullptr, 0));
}

TEST(DerWriter, RefusesContentBeyondThreeLengthBytes)
{
    DerWriter sizing;
    // 2^24 would need four length bytes and is refused by both calls; the failed calls leave
    // Position at 0.
    EXPECT_FALSE(sizing.WriteTlv(0x04, nullptr, 16777216));
    EXPECT_FALSE(sizing.WriteHeader(0x30, 16777216));
    EXPECT_EQ(sizing.Position(), 0u);
    EXPECT_TRUE(sizing.WriteHeader(0x30, 16777215));
    // 16777215 takes the 0x83 form: 1 tag byte + 4 length bytes + the content.
    EXPECT_EQ(sizing.Position(), 16777215u + 5);

    unsigned char buffer[4];
    DerWriter writing(buffer, sizeof buffer);
    // With a buffer, a null content pointer with a nonzero length is refused.
    EXPECT_FALSE(writing.WriteTlv(0x04, nullptr, 1)) << "no content to copy";
}

} // namespace
