// Texts of keys and certificates: valid UTF-8 for JSON from UTF-8 or
// GB18030 bytes cut anywhere, and the seal subject parts.
#include "services/keys/KeyTexts.h"
#include "wire/Json.h"

#include <gtest/gtest.h>

namespace {

using qel::services::json_text;
using qel::services::seal_subject_parts;

// "测试" in UTF-8 and in GB18030.
const std::string test_utf8 = "\xe6\xb5\x8b\xe8\xaf\x95";
const std::string test_gb = "\xb2\xe2\xca\xd4";

TEST(KeyTexts, JsonTextsAreValidUtf8AndLoseOnlyACharacterCutAtTheEnd)
{
	struct Case {
		std::string bytes, text;
	} cases[] = {
		{"cn=Signer", "cn=Signer"}, {test_utf8, test_utf8}, {test_gb, test_utf8},
		{test_utf8 + "\xe5\x8d", test_utf8},         // UTF-8 cut inside a character
		{"ab" + test_gb + "\xb2", "ab" + test_utf8}, // GB18030 cut inside a character
		{std::string("K1\0junk", 7), "K1"},          // a zero-padded field
	};
	for (const auto &c : cases) {
		EXPECT_EQ(json_text(c.bytes), c.text) << c.bytes;
		EXPECT_TRUE(qel::wire::is_valid_utf8(json_text(c.bytes)));
	}
	EXPECT_TRUE(qel::wire::is_valid_utf8(json_text("\xff\xfe\x80 broken")));
}

TEST(KeyTexts, SealSubjectParts)
{
	struct Case {
		std::string subject, seal_code, uscc, name;
	} cases[] = {
		{"cn=3701000012345Signer,o=913700001234567890Test Org,c=CN", "3701000012345", "913700001234567890", "Test Org"},
		{"cn=370100,c=CN", "370100,c=CN", "", ""}, // 13 bytes, or fewer at the end
		{"o=9137000012345678,c=CN", "", "9137000012345678,c", ""},
		{"cn=X,o=913700001234567890" + test_utf8 + "单位", "X,o=913700001", "913700001234567890", test_utf8 + "单位"},
		{"cn=3701000012345Signer,o=913700001234567890" + std::string(300, 'N'), "3701000012345", "913700001234567890",
			std::string(255, 'N')},
		{"cn=" + test_gb + "0123456789,o=913700001234567890" + test_gb, test_utf8 + "0123456", "913700001234567890",
			test_utf8},
	};
	for (const auto &c : cases) {
		const auto parts = seal_subject_parts(c.subject);
		EXPECT_EQ(parts.seal_code, c.seal_code) << c.subject;
		EXPECT_EQ(parts.uscc, c.uscc) << c.subject;
		EXPECT_EQ(parts.name, c.name) << c.subject;
	}
}

TEST(KeyTexts, ASealCodeCutInsideACharacterKeepsTheWholeCharactersBeforeIt)
{
	// 5 + 3 + 3 bytes, then the 13-byte cut falls inside the next character.
	const auto parts = seal_subject_parts("cn=12345" + test_utf8 + "印章,o=x");
	EXPECT_EQ(parts.seal_code, "12345" + test_utf8);
}

} // namespace
