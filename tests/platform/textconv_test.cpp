/*
 * Tests conversions between the ANSI charset, UTF-8 and UTF-16 (with or without a byte order
 * mark), and of text strings that may carry a mark. The ANSI charset is chosen by the
 * QEL_ANSI_CHARSET environment variable. Every conversion returns a heap string that the test
 * frees with std::free, or null on failure. The fixture clears the variable after each test, so
 * one test's charset does not carry into the next.
 */
#include "platform/textconv/textconv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Free
{
	void operator()(char *p) const { std::free(p); }
};
using Text = std::unique_ptr<char, Free>;

// Takes ownership of a converted string and frees it. A null result becomes the text <null>, so a
// failure and an empty result compare differently.
std::string str(char *converted)
{
	Text owned(converted);
	return owned ? std::string(owned.get()) : std::string("<null>");
}

const std::string kUtf8 = "\xe5\x90\x88\xe5\x90\x8c A"; // 合同 A
const std::string kGb18030 = "\xba\xcf\xcd\xac A";

class TextConv : public ::testing::Test
{
protected:
	void TearDown() override { unsetenv("QEL_ANSI_CHARSET"); }
	static void use(const char *charset) { setenv("QEL_ANSI_CHARSET", charset, 1); }
};

std::string bytes(std::initializer_list<unsigned char> list)
{
	return std::string(list.begin(), list.end());
}

// The length passed is in bytes and includes any byte order mark.
std::string from_utf16(const std::string &b)
{
	return str(utf16_to_ansi(reinterpret_cast<const unsigned char *>(b.data()), b.size()));
}

} // namespace

TEST_F(TextConv, AnsiIsUtf8ByDefault)
{
	EXPECT_STREQ(ansi_charset(), "UTF-8");
	EXPECT_EQ(str(ansi_to_utf8(kUtf8.c_str())), kUtf8);
	EXPECT_EQ(str(utf8_to_ansi(kUtf8.c_str())), kUtf8);
	// The input is not valid UTF-8, so even the default conversion fails and gives null.
	EXPECT_EQ(str(ansi_to_utf8("\xff\xfe broken")), "<null>");
	EXPECT_EQ(str(ansi_to_utf8(nullptr)), "<null>");
}

TEST_F(TextConv, Gb18030IsSelectable)
{
	use("GB18030");
	EXPECT_EQ(str(ansi_to_utf8(kGb18030.c_str())), kUtf8);
	EXPECT_EQ(str(utf8_to_ansi(kUtf8.c_str())), kGb18030);
	EXPECT_EQ(str(ansi_to_utf8("")), "");
}

TEST_F(TextConv, Utf16FollowsItsByteOrderMark)
{
	// 合 is U+5408
	EXPECT_EQ(from_utf16(bytes({ 0xFE, 0xFF, 0x54, 0x08, 0x00, 0x41 })),
		"\xe5\x90\x88"
		"A");
	EXPECT_EQ(from_utf16(bytes({ 0xFF, 0xFE, 0x08, 0x54, 0x41, 0x00 })),
		"\xe5\x90\x88"
		"A");
	// With no mark the bytes are read little-endian: 0x08 0x54 gives U+5408.
	EXPECT_EQ(from_utf16(bytes({ 0x08, 0x54, 0x41, 0x00 })),
		"\xe5\x90\x88"
		"A");
	// A mark alone converts to an empty string, not a failure.
	EXPECT_EQ(from_utf16(bytes({ 0xFE, 0xFF })), "");
	EXPECT_EQ(from_utf16(bytes({ 0xFE, 0xFF, 0xD8, 0x00 })), "<null>"); // lone surrogate
	use("GB18030");
	EXPECT_EQ(from_utf16(bytes({ 0xFE, 0xFF, 0x54, 0x08, 0x00, 0x41 })),
		"\xba\xcf"
		"A");
	// UTF-8 is UTF-8 whatever ANSI is.
	std::string marked = bytes({ 0xFE, 0xFF, 0x54, 0x08, 0x00, 0x41 });
	EXPECT_EQ(str(utf16_to_utf8(reinterpret_cast<const unsigned char *>(marked.data()), marked.size())),
		"\xe5\x90\x88"
		"A");
	EXPECT_EQ(str(text_string_to_utf8(reinterpret_cast<const unsigned char *>(marked.data()), marked.size())),
		"\xe5\x90\x88"
		"A");
}

TEST_F(TextConv, TextStringsWithoutMarkAreCopied)
{
	std::string plain = "Reason (plain)";
	EXPECT_EQ(str(text_string_to_ansi(reinterpret_cast<const unsigned char *>(plain.data()), plain.size())), plain);
	std::string marked = bytes({ 0xFE, 0xFF, 0x00, 0x4F, 0x00, 0x4B });
	EXPECT_EQ(str(text_string_to_ansi(reinterpret_cast<const unsigned char *>(marked.data()), marked.size())), "OK");
	// A length of 0 gives an empty string even though the data pointer is not null.
	EXPECT_EQ(str(text_string_to_ansi(reinterpret_cast<const unsigned char *>(plain.data()), 0)), "");
}
