/*
 * Table-driven tests of the hex and base64 decoders, which write into a buffer the caller
 * supplies. Each case's text is copied into a HeapBytes buffer before it is decoded. The output
 * buffer is one byte larger than the most the text could decode to and is filled with 0xEE first.
 * Only the bytes the case expects are compared, and only when the decode should succeed.
 */
#include "wire/Base64.h"
#include "wire/Hex.h"

#include "tests/seal/HeapBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Text(const std::string &text)
{
	// The copy uses the string's size rather than a NUL terminator, so std::string("1\0", 2)
	// yields two bytes.
	return Bytes(text.begin(), text.end());
}

TEST(Hex, DecodesBothCasesAndRefusesEverythingElse)
{
	const struct {
		std::string text;
		bool ok;
		Bytes bytes;
	} cases[] = {
		{"", true, {}},
		{"00ff7A", true, {0x00, 0xFF, 0x7A}},
		{"DeadBEEF", true, {0xDE, 0xAD, 0xBE, 0xEF}},
		{"0", false, {}},
		{"0g", false, {}},
		{"g0", false, {}},
		{"12 4", false, {}},
		{"0x12", false, {}},
		{std::string("1\0", 2), false, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		const HeapBytes text(Text(c.text));
		// For "00ff7A" this is 6 / 2 + 1 = 4 bytes, and only the first three are checked.
		Bytes out(c.text.size() / 2 + 1, 0xEE);
		ASSERT_EQ(qel::wire::hex_decode_into(reinterpret_cast<const char *>(text.data()), text.size(), out.data()),
			c.ok);
		if (c.ok) {
			EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.bytes.size())), c.bytes);
		}
	}
}

TEST(Base64, DecodesWholeGroupsIntoABufferAndRefusesEverythingElse)
{
	const struct {
		std::string text;
		bool ok;
		Bytes bytes;
	} cases[] = {
		{"", true, {}},
		{"QUJD", true, {'A', 'B', 'C'}},
		{"QUI=", true, {'A', 'B'}},
		{"QQ==", true, {'A'}},
		{"+/+/", true, {0xFB, 0xFF, 0xBF}},
		{"QUJDRA==\r\n", false, {}},
		{"QUJD \t\n", false, {}},
		{"QUJ*", false, {}},
		{"QU\nD", false, {}},
		{"QUJDR", false, {}},
		{"QUJDRA=", false, {}},
		{"QUJDRA", false, {}},
		{"Q===", false, {}},
		{"QQ==QUJD", false, {}},
		{"Q=JD", false, {}},
		{"QUJD-_", false, {}},
		{std::string("QU\0D", 4), false, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		const HeapBytes text(Text(c.text));
		// For "QUJD" this is 4 / 4 * 3 + 1 = 4 bytes.
		Bytes out(c.text.size() / 4 * 3 + 1, 0xEE);
		const auto decoded =
			qel::wire::base64_decode_into(reinterpret_cast<const char *>(text.data()), text.size(), out.data());
		ASSERT_EQ(decoded.has_value(), c.ok);
		if (c.ok) {
			// The optional holds the number of bytes written, so "QUI=" gives 2.
			EXPECT_EQ(*decoded, c.bytes.size());
			EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(*decoded)), c.bytes);
		}
	}
}

} // namespace
