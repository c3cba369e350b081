/*
 * Tests DerReader, which reads the header of one DER element at a pointer. It returns 0 on success
 * or -1 on failure and reports the element's total size and its content size through
 * out-parameters. ReadConstructed and ReadPrimitive check the tag byte's kind, and Text() keeps
 * the message of the last failure. Walk recurses the way a parser would: it takes each content
 * pointer as p + total - content and advances by total, so a child is bounded by its parent's
 * content. The cases cover length forms, kind checks, malformed headers and every truncation of a
 * nested structure.
 */
#include "der/DerReader.h"

#include "HeapBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using seal::DerReader;
using Bytes = std::vector<unsigned char>;

// These are the messages for a malformed header, for a length past the available bytes and for a
// tag of the wrong kind; an empty input fails with an empty text.
constexpr const char* kParseError = "解析错误";
constexpr const char* kLengthError = "长度错误";
constexpr const char* kTypeError = "类型错误";

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

enum class Kind { Constructed, Primitive };

// rc is 0 or -1; total and content are expected to be 0 whenever rc is -1.
struct ReadCase {
    const char* name;
    Bytes bytes;
    Kind kind;
    int rc;
    size_t total;
    size_t content;
    const char* text;
};

// Reads the element at the start of an exact-size copy of c.bytes.
void ExpectRead(const ReadCase& c)
{
    SCOPED_TRACE(c.name);
    const HeapBytes input(c.bytes);
    DerReader reader;
    // Seeding with 99 shows that each call writes both outputs, including 0 on failure.
    size_t total = 99, content = 99;
    const int rc = c.kind == Kind::Constructed ? reader.ReadConstructed(input.data(), input.size(), total, content)
                                               : reader.ReadPrimitive(input.data(), input.size(), total, content);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(content, c.content);
    // A successful read on a fresh reader leaves Text() empty.
    EXPECT_EQ(reader.Text(), c.text);
}

TEST(DerReader, ReadsElementsOfEachLengthForm)
{
    // Four length bytes holding the value 2 are accepted, so reading does not demand the shortest
    // length form.
    const ReadCase cases[] = {
        {"short SEQUENCE", {0x30, 0x03, 0x02, 0x01, 0x05}, Kind::Constructed, 0, 5, 3, ""},
        {"empty SEQUENCE", {0x30, 0x00}, Kind::Constructed, 0, 2, 0, ""},
        {"short INTEGER", {0x02, 0x01, 0x05}, Kind::Primitive, 0, 3, 1, ""},
        {"zero-length INTEGER", {0x02, 0x00}, Kind::Primitive, 0, 2, 0, ""},
        {"one length byte", Concat({{0x04, 0x81, 0x80}, Bytes(128, 0xAB)}), Kind::Primitive, 0, 131, 128, ""},
        {"two length bytes", Concat({{0x30, 0x82, 0x01, 0x00}, Bytes(256)}), Kind::Constructed, 0, 260, 256, ""},
        {"three length bytes", Concat({{0x30, 0x83, 0x01, 0x00, 0x00}, Bytes(65536)}), Kind::Constructed, 0,
         65541, 65536, ""},
        {"four length bytes", Concat({{0x04, 0x84, 0x00, 0x00, 0x00, 0x02}, Bytes(2)}), Kind::Primitive, 0, 8, 2,
         ""},
        {"exactly the available length", {0x04, 0x02, 0xAA, 0xBB}, Kind::Primitive, 0, 4, 2, ""},
        {"bytes after the element", {0x04, 0x01, 0xAA, 0xBB, 0xCC}, Kind::Primitive, 0, 3, 1, ""},
        // Constructed means a tag byte of 0x30 or more, whatever X.690 says.
        {"context tag 0x80 as constructed", {0x80, 0x01, 0x00}, Kind::Constructed, 0, 3, 1, ""},
        {"context tag 0x80 as primitive", {0x80, 0x01, 0x00}, Kind::Primitive, -1, 0, 0, kTypeError},
        {"tag 0x2F as primitive", {0x2F, 0x00}, Kind::Primitive, 0, 2, 0, ""},
        {"tag 0x30 as primitive", {0x30, 0x00}, Kind::Primitive, -1, 0, 0, kTypeError},
        {"INTEGER as constructed", {0x02, 0x01, 0x05}, Kind::Constructed, -1, 0, 0, kTypeError},
    };
    for (const auto& c : cases)
        ExpectRead(c);
}

TEST(DerReader, RefusesHostileHeaders)
{
    // Five or more length bytes and the indefinite form are parse errors. A 2^32 - 1 length with
    // only one content byte present is a length error, not a parse error.
    const ReadCase cases[] = {
        {"nothing", {}, Kind::Constructed, -1, 0, 0, ""},
        {"tag alone", {0x30}, Kind::Constructed, -1, 0, 0, kLengthError},
        {"one byte over", {0x04, 0x03, 0xAA, 0xBB}, Kind::Primitive, -1, 0, 0, kLengthError},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, Kind::Constructed, -1, 0, 0, kParseError},
        {"five length bytes", {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, Kind::Constructed, -1, 0, 0,
         kParseError},
        {"127 length bytes", {0x30, 0xFF, 0x00, 0x00}, Kind::Constructed, -1, 0, 0, kParseError},
        {"length bytes past the end", {0x30, 0x82, 0x01}, Kind::Constructed, -1, 0, 0, kLengthError},
        {"four length bytes, none there", {0x30, 0x84}, Kind::Constructed, -1, 0, 0, kLengthError},
        {"length 2^32 - 1", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, Kind::Primitive, -1, 0, 0, kLengthError},
        {"length 2^32 - 1, header only", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, Kind::Primitive, -1, 0, 0,
         kLengthError},
    };
    for (const auto& c : cases)
        ExpectRead(c);

    DerReader reader;
    size_t total = 1, content = 1;
    // A null pointer is refused with the parse message even though 4 bytes are claimed.
    EXPECT_EQ(reader.ReadConstructed(nullptr, 4, total, content), -1);
    EXPECT_EQ(reader.Text(), kParseError);
}

// Reads every element under p the way the seal library's parsers walk:
// each child within its parent's content, advancing by the child's total.
bool Walk(DerReader& reader, const unsigned char* p, size_t available)
{
    // available > 0 makes the p[0] read below stay inside the input.
    while (available > 0) {
        size_t total = 0, content = 0;
        // The kind is chosen from the tag byte so that the matching read applies; 0x30 and above
        // count as constructed.
        const bool constructed = p[0] >= seal::DER_FIRST_CONSTRUCTED_TAG;
        const int rc = constructed ? reader.ReadConstructed(p, available, total, content)
                                   : reader.ReadPrimitive(p, available, total, content);
        if (rc != 0)
            return false;
        // Content is the last bytes of the element, so it starts at p + total - content; for the
        // inner SEQUENCE that is p + 210 - 207 = p + 3.
        if (constructed && !Walk(reader, p + total - content, content))
            return false;
        // Advancing by the child's whole size reaches its next sibling.
        p += total;
        available -= total;
    }
    return true;
}

// SEQUENCE { SEQUENCE { INTEGER, OCTET STRING (200) }, [0] { BOOLEAN }, UTCTime }
Bytes NestedStructure()
{
    const Bytes inner = Concat({{0x30, 0x81, 0xCF, 0x02, 0x02, 0x01, 0x00, 0x04, 0x81, 0xC8}, Bytes(200, 0x5A)});
    const Bytes tagged = {0xA0, 0x03, 0x01, 0x01, 0xFF};
    const Bytes time = {0x17, 0x0D, '2', '4', '0', '6', '1', '5', '1', '2', '0', '0', '0', '0', 'Z'};
    const size_t content = inner.size() + tagged.size() + time.size();
    // 230 content bytes take the 0x81 form, and the cast is exact because 230 is below 256.
    return Concat({{0x30, 0x81, static_cast<unsigned char>(content)}, inner, tagged, time});
}

TEST(DerReader, WalksAValidStructure)
{
    const HeapBytes whole(NestedStructure());
    DerReader reader;
    ASSERT_TRUE(Walk(reader, whole.data(), whole.size())) << reader.Text();
    size_t total = 0, content = 0;
    // The outer element reads as spanning all 233 bytes.
    ASSERT_EQ(reader.ReadConstructed(whole.data(), whole.size(), total, content), 0);
    EXPECT_EQ(total, whole.size());
}

TEST(DerReader, EveryTruncationFailsCleanly)
{
    const Bytes full = NestedStructure();
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        const HeapBytes cut(full.data(), length);
        // A fresh reader each round means the text checked comes from this cut alone.
        DerReader reader;
        size_t total = 0, content = 0;
        EXPECT_EQ(reader.ReadConstructed(cut.data(), cut.size(), total, content), -1);
        // An empty input fails without a message; any other prefix lacks bytes that its header
        // promises.
        EXPECT_EQ(reader.Text(), length == 0 ? "" : kLengthError);
        if (length > 0) {
            EXPECT_FALSE(Walk(reader, cut.data(), cut.size()));
        }
    }
}

TEST(DerReader, ChildLongerThanItsParentFails)
{
    // The OCTET STRING claims 4 bytes; its parent holds only 3 of them,
    // although the buffer goes on.
    const HeapBytes input(Bytes{0x30, 0x05, 0x02, 0x01, 0x01, 0x04, 0x04, 0xAA, 0xBB, 0xCC, 0xDD});
    DerReader reader;
    size_t total = 0, content = 0;
    ASSERT_EQ(reader.ReadConstructed(input.data(), input.size(), total, content), 0);
    // Only the parent's 5 content bytes are walked. The OCTET STRING's length runs past them, and
    // the reader keeps the length message.
    EXPECT_FALSE(Walk(reader, input.data() + total - content, content));
    EXPECT_EQ(reader.Text(), kLengthError);
}

} // namespace
