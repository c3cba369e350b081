#include "wire/Utf8Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qel::wire;

TEST(Utf8Text, CutsOnCharacterBoundaries)
{
	const struct {
		std::string_view text;
		size_t max_bytes;
		std::string_view kept;
	} cases[] = {
		{"电子印章", 12, "电子印章"},    // four characters of three bytes
		{"电子印章", 11, "电子印"},      // not two bytes of the fourth
		{"电子印章", 2, ""},             // not one byte of the first
		{"a\xF0\x9F\x98\x80", 4, "a"},   // nor three of a four-byte one
		{"ab\xE7", 3, "ab\xE7"},         // a lone lead byte counts as one
		{"ab\x80\x80\x80", 3, "ab\x80"}, // and so does a stray continuation byte
	};
	for (const auto &c : cases)
		EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.kept) << c.text << " in " << c.max_bytes;
}

TEST(Utf8Text, FieldsEndWithANulAndMayBeFull)
{
	char field[8];
	std::memset(field, 'x', sizeof field);
	copy_to_field(field, "电子印章");
	EXPECT_STREQ(field, "电子");
	EXPECT_EQ(field[7], 0);
	char full[4] = {'a', 'b', 'c', 'd'};
	EXPECT_EQ(field_text(full), "abcd");
}

} // namespace
