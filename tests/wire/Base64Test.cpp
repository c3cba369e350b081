// Base64: round trips at every length, canonical text only, decoding in
// place and in slices.
#include "wire/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qel::wire;

TEST(Base64, RoundTripsEveryTailLength)
{
	const std::string known[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
		{"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
	for (const auto &[plain, text] : known) {
		EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char *>(plain.data()), plain.size()), text);
		const auto bytes = base64_decode(text);
		ASSERT_TRUE(bytes);
		EXPECT_EQ(std::string(bytes->begin(), bytes->end()), plain);
	}
	std::vector<unsigned char> all(256);
	for (int i = 0; i < 256; i++)
		all[i] = static_cast<unsigned char>(255 - i);
	EXPECT_EQ(base64_decode(base64_encode(all.data(), all.size())), all);
}

TEST(Base64, RefusesTextThatIsNotCanonical)
{
	for (const char *text : {"Zg", "Zm9", "Zg=", "Zg===", "Z===", "====", "Zm9v\n", "Zm 9v", "Zg==Zm9v",
			 "Zg==Zg==", "Zm=v", "Zm9v!A==", "Zm9-", "Zm9_"}) {
		SCOPED_TRACE(text);
		EXPECT_FALSE(base64_decode(text));
	}
}

TEST(Base64, DecodesInPlace)
{
	std::string text = "SGVsbG8sIHdvcmxkIQ==";
	const auto in_place = [](std::string &t) {
		return base64_decode_into(t.data(), t.size(), reinterpret_cast<unsigned char *>(t.data()));
	};
	const auto n = in_place(text);
	ASSERT_TRUE(n);
	EXPECT_EQ(text.substr(0, *n), "Hello, world!");
	std::string bad = "SGVs!G8=";
	EXPECT_FALSE(in_place(bad));
}

// Slices of 6 bytes (8 characters): texts of one, several and a partial last
// slice give the bytes of a whole decode, in order.
TEST(Base64, DecodesInSlicesAsAWhole)
{
	std::vector<unsigned char> out(7); // room for two groups: one more byte is never used
	for (size_t length = 0; length <= 20; length++) {
		SCOPED_TRACE(length);
		std::vector<unsigned char> plain(length);
		for (size_t i = 0; i < length; i++)
			plain[i] = static_cast<unsigned char>(i * 37 + 11);
		const std::string text = base64_encode(plain.data(), plain.size());
		std::vector<unsigned char> joined;
		size_t calls = 0;
		EXPECT_TRUE(base64_decode_slices(text, out, [&](const unsigned char *bytes, size_t n) {
			calls++;
			EXPECT_LE(n, 6u);
			joined.insert(joined.end(), bytes, bytes + n);
			return true;
		}));
		EXPECT_EQ(joined, plain);
		EXPECT_EQ(calls, (text.size() + 7) / 8);
	}
}

TEST(Base64, DecodingInSlicesRefusesWhatAWholeDecodeRefusesAndStopsWhenTheSinkDoes)
{
	std::vector<unsigned char> out(3);
	const auto take_all = [](const unsigned char *, size_t) { return true; };
	// Padding that ends a slice but not the text, and a bad character in a later slice.
	for (const char *text : {"Zg==Zm9v", "Zm8=Zm9v", "Zm9vZm9!", "Zm9vZg", "Zm9vZg==="}) {
		SCOPED_TRACE(text);
		EXPECT_FALSE(base64_decode(text));
		EXPECT_FALSE(base64_decode_slices(text, out, take_all));
	}
	EXPECT_FALSE(base64_decode_slices("Zm9v", std::span<unsigned char>(out.data(), 2), take_all));

	size_t calls = 0;
	EXPECT_FALSE(base64_decode_slices("Zm9vZm9vZm9v", out, [&](const unsigned char *, size_t) { return ++calls < 2; }));
	EXPECT_EQ(calls, 2u);
}

} // namespace
