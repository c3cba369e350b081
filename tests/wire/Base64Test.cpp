// Base64: round trips at every length, canonical text only, and decoding in
// place.
#include "wire/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qel::wire;

TEST(Base64, RoundTripsEveryTailLength)
{
	const std::string known[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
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
	for (const char *text : {"Zg", "Zm9", "Zg=", "Zg===", "Z===", "====", "Zm9v\n", "Zm 9v", "Zg==Zm9v", "Zg==Zg==", "Zm=v",
		     "Zm9v!A==", "Zm9-", "Zm9_"}) {
		SCOPED_TRACE(text);
		EXPECT_FALSE(base64_decode(text));
	}
}

TEST(Base64, DecodesInPlace)
{
	std::string text = "SGVsbG8sIHdvcmxkIQ==";
	const auto n = base64_decode_in_place(text.data(), text.size());
	ASSERT_TRUE(n);
	EXPECT_EQ(text.substr(0, *n), "Hello, world!");
	std::string bad = "SGVs!G8=";
	EXPECT_FALSE(base64_decode_in_place(bad.data(), bad.size()));
}

} // namespace
