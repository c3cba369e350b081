/*
 * Tests DerCursor, which reads one DER element at a time from the front of a byte span into a
 * DerElement. The DerElement holds spans of the whole element and of its content, and the cursor
 * advances past an element only when the read succeeds. Constructed, Primitive and Any choose the
 * kind by the tag byte, and a failed read leaves a code in Error() and a message in Text(). Table
 * cases run through ExpectRead on exact-size heap copies. Walk recurses into each constructed
 * element's content, and the nested structure is cut at every length to check that each truncation
 * is reported.
 */
#include "seal/der/DerCursor.h"

#include "HeapBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qel::seal::DerCursor;
using qel::seal::DerElement;
using qel::seal::DerError;
using Bytes = std::vector<unsigned char>;

// These are the Text() values expected for Malformed, Truncated and WrongKind in that order; in
// these tables an empty input fails with an empty text.
constexpr const char *kParseError = "解析错误";
constexpr const char *kLengthError = "长度错误";
constexpr const char *kTypeError = "类型错误";

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

enum class Kind { Constructed, Primitive };

// On success, total and content are the sizes of the whole element and of its content. On failure
// both are 0, and error and text give the reason.
struct ReadCase {
    const char *name;
    Bytes bytes;
    Kind kind;
    bool ok;
    size_t total;
    size_t content;
    DerError error;
    const char *text;
};

// Reads the element at the start of an exact-size copy of c.bytes.
void ExpectRead(const ReadCase &c)
{
    SCOPED_TRACE(c.name);
    // The copy has no spare bytes after it, so any read past the input falls outside the heap
    // block.
    const HeapBytes input(c.bytes);
    DerCursor cursor(qel::seal::Bytes(input.data(), input.size()));
    DerElement element;
    const bool ok = c.kind == Kind::Constructed ? cursor.Constructed(element) : cursor.Primitive(element);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(element.whole.size(), c.total);
    EXPECT_EQ(element.content.size(), c.content);
    EXPECT_EQ(cursor.Error(), c.error);
    EXPECT_EQ(std::string(cursor.Text()), c.text);
    // A good read moves past the element, a failed one stays.
    EXPECT_EQ(cursor.Rest().size(), input.size() - c.total);
    if (ok) {
        // The spans point into the input, not into a copy: the element starts at the front and its
        // content ends exactly total bytes in.
        EXPECT_EQ(element.whole.data(), input.data());
        EXPECT_EQ(element.content.data() + element.content.size(), input.data() + c.total);
    }
}

TEST(DerCursor, ReadsElementsOfEachLengthForm)
{
    // The four-length-byte case holds the value 2, which fits in one byte, and is still accepted:
    // reading does not demand the shortest length form.
    const ReadCase cases[] = {
        {"short SEQUENCE", {0x30, 0x03, 0x02, 0x01, 0x05}, Kind::Constructed, true, 5, 3, DerError::None, ""},
        {"empty SEQUENCE", {0x30, 0x00}, Kind::Constructed, true, 2, 0, DerError::None, ""},
        {"short INTEGER", {0x02, 0x01, 0x05}, Kind::Primitive, true, 3, 1, DerError::None, ""},
        {"zero-length INTEGER", {0x02, 0x00}, Kind::Primitive, true, 2, 0, DerError::None, ""},
        {"one length byte", Concat({{0x04, 0x81, 0x80}, Bytes(128, 0xAB)}), Kind::Primitive, true, 131, 128,
         DerError::None, ""},
        {"two length bytes", Concat({{0x30, 0x82, 0x01, 0x00}, Bytes(256)}), Kind::Constructed, true, 260, 256,
         DerError::None, ""},
        {"three length bytes", Concat({{0x30, 0x83, 0x01, 0x00, 0x00}, Bytes(65536)}), Kind::Constructed, true, 65541,
         65536, DerError::None, ""},
        {"four length bytes", Concat({{0x04, 0x84, 0x00, 0x00, 0x00, 0x02}, Bytes(2)}), Kind::Primitive, true, 8, 2,
         DerError::None, ""},
        {"exactly the available length", {0x04, 0x02, 0xAA, 0xBB}, Kind::Primitive, true, 4, 2, DerError::None, ""},
        {"bytes after the element", {0x04, 0x01, 0xAA, 0xBB, 0xCC}, Kind::Primitive, true, 3, 1, DerError::None, ""},
        // Constructed means a tag byte of 0x30 or more, whatever X.690 says.
        {"context tag 0x80 as constructed", {0x80, 0x01, 0x00}, Kind::Constructed, true, 3, 1, DerError::None, ""},
        {"context tag 0x80 as primitive",
         {0x80, 0x01, 0x00},
         Kind::Primitive,
         false,
         0,
         0,
         DerError::WrongKind,
         kTypeError},
        {"tag 0x2F as primitive", {0x2F, 0x00}, Kind::Primitive, true, 2, 0, DerError::None, ""},
        {"tag 0x30 as primitive", {0x30, 0x00}, Kind::Primitive, false, 0, 0, DerError::WrongKind, kTypeError},
        {"INTEGER as constructed", {0x02, 0x01, 0x05}, Kind::Constructed, false, 0, 0, DerError::WrongKind, kTypeError},
    };
    for (const auto &c : cases)
        ExpectRead(c);
}

TEST(DerCursor, RefusesHostileHeaders)
{
    // The indefinite form (0x80) and counts above four length bytes are Malformed. Any length that
    // runs past the input, whether in the length bytes or in the content, is Truncated, including
    // 2^32 - 1.
    const ReadCase cases[] = {
        {"nothing", {}, Kind::Constructed, false, 0, 0, DerError::Empty, ""},
        {"tag alone", {0x30}, Kind::Constructed, false, 0, 0, DerError::Truncated, kLengthError},
        {"one byte over", {0x04, 0x03, 0xAA, 0xBB}, Kind::Primitive, false, 0, 0, DerError::Truncated, kLengthError},
        {"indefinite length",
         {0x30, 0x80, 0x00, 0x00},
         Kind::Constructed,
         false,
         0,
         0,
         DerError::Malformed,
         kParseError},
        {"five length bytes",
         {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00},
         Kind::Constructed,
         false,
         0,
         0,
         DerError::Malformed,
         kParseError},
        {"127 length bytes",
         {0x30, 0xFF, 0x00, 0x00},
         Kind::Constructed,
         false,
         0,
         0,
         DerError::Malformed,
         kParseError},
        {"length bytes past the end",
         {0x30, 0x82, 0x01},
         Kind::Constructed,
         false,
         0,
         0,
         DerError::Truncated,
         kLengthError},
        {"four length bytes, none there",
         {0x30, 0x84},
         Kind::Constructed,
         false,
         0,
         0,
         DerError::Truncated,
         kLengthError},
        {"length 2^32 - 1",
         {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         Kind::Primitive,
         false,
         0,
         0,
         DerError::Truncated,
         kLengthError},
        {"length 2^32 - 1, header only",
         {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF},
         Kind::Primitive,
         false,
         0,
         0,
         DerError::Truncated,
         kLengthError},
    };
    for (const auto &c : cases)
        ExpectRead(c);

    // header is left uninitialized to show that a refused call still zeroes total_length.
    der_header header;
    der_error error = DER_OK;
    // A null pointer with a nonzero size is refused as malformed and not read.
    EXPECT_EQ(der_read_header(nullptr, 4, &header, &error), 0);
    EXPECT_EQ(error, DER_MALFORMED);
    EXPECT_EQ(header.total_length, 0u);
}

// Reads every element under bytes the way the seal library's parsers walk:
// each child within its parent's content.
bool Walk(qel::seal::Bytes bytes, DerError &error)
{
    DerCursor cursor(bytes);
    while (!cursor.AtEnd()) {
        DerElement element;
        bool constructed = false;
        // Any reads either kind and reports which; only constructed elements are entered.
        if (!cursor.Any(element, constructed)) {
            error = cursor.Error();
            return false;
        }
        // Recursing on element.content bounds each child by its parent's content, not by the rest
        // of the buffer.
        if (constructed && !Walk(element.content, error))
            return false;
    }
    return true;
}

// SEQUENCE { SEQUENCE { INTEGER, OCTET STRING (200) }, [0] { BOOLEAN }, UTCTime }
Bytes NestedStructure()
{
    // The inner content is 4 (INTEGER 0x01 0x00) + 203 (OCTET STRING with 0x81 0xC8) = 207 = 0xCF,
    // which makes the inner element 210 bytes.
    const Bytes inner = Concat({{0x30, 0x81, 0xCF, 0x02, 0x02, 0x01, 0x00, 0x04, 0x81, 0xC8}, Bytes(200, 0x5A)});
    const Bytes tagged = {0xA0, 0x03, 0x01, 0x01, 0xFF};
    const Bytes time = {0x17, 0x0D, '2', '4', '0', '6', '1', '5', '1', '2', '0', '0', '0', '0', 'Z'};
    // 210 + 5 + 15 = 230, which is at least 128 and so needs the 0x81 form, but is below 256, so
    // the cast loses nothing.
    const size_t content = inner.size() + tagged.size() + time.size();
    return Concat({{0x30, 0x81, static_cast<unsigned char>(content)}, inner, tagged, time});
}

TEST(DerCursor, WalksAValidStructure)
{
    const HeapBytes whole(NestedStructure());
    DerError error = DerError::None;
    ASSERT_TRUE(Walk(qel::seal::Bytes(whole.data(), whole.size()), error)) << static_cast<int>(error);
    DerElement element;
    // Read as a single element, the outer SEQUENCE spans the whole buffer.
    ASSERT_TRUE(qel::seal::ReadWhole(qel::seal::Bytes(whole.data(), whole.size()), true, element));
    EXPECT_EQ(element.whole.size(), whole.size());
}

TEST(DerCursor, EveryTruncationFailsCleanly)
{
    const Bytes full = NestedStructure();
    // Each prefix is shorter than the 233 bytes that the outer header promises, so the read fails:
    // Empty when there are no bytes, Truncated when the cut falls in the header or in the content.
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        const HeapBytes cut(full.data(), length);
        DerCursor cursor(qel::seal::Bytes(cut.data(), cut.size()));
        DerElement element;
        EXPECT_FALSE(cursor.Constructed(element));
        EXPECT_EQ(cursor.Error(), length == 0 ? DerError::Empty : DerError::Truncated);
        if (length > 0) {
            DerError error = DerError::None;
            // Walk fails at the outermost element, so it reports the same Truncated.
            EXPECT_FALSE(Walk(qel::seal::Bytes(cut.data(), cut.size()), error));
            EXPECT_EQ(error, DerError::Truncated);
        }
    }
}

TEST(DerCursor, ChildLongerThanItsParentFails)
{
    // The OCTET STRING claims 4 bytes; its parent holds only 3 of them,
    // although the buffer goes on.
    const HeapBytes input(Bytes{0x30, 0x05, 0x02, 0x01, 0x01, 0x04, 0x04, 0xAA, 0xBB, 0xCC, 0xDD});
    DerCursor cursor(qel::seal::Bytes(input.data(), input.size()));
    DerElement parent;
    // The parent itself fits the buffer; after this, only its own 5 content bytes are walked.
    ASSERT_TRUE(cursor.Constructed(parent));
    DerError error = DerError::None;
    EXPECT_FALSE(Walk(parent.content, error));
    EXPECT_EQ(error, DerError::Truncated);
}

} // namespace
