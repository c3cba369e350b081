// Frames parsed whole, masked log texts, and texts made valid UTF-8.
#include "wire/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qel::wire;

TEST(Json, AFrameIsOneJsonValueAndNothingElse)
{
	using namespace std::string_literals;
	struct Case {
		std::string frame;
		bool parses;
	};
	// The cases cover trailing text, NUL bytes raw or escaped in values and keys, bad, surrogate
	// and overlong UTF-8, 10000 nested arrays and empty input; the s suffix keeps a raw NUL inside
	// the string.
	const Case cases[] = {
		{R"({"req":"ws_Heart"})", true},
		{" \r\n{\"req\":1}\n\t", true},
		{"[1,2]", true},
		{"not json", false},
		{R"({"req":"ws_Heart"} x)", false},
		{R"({"req":"ws_Heart"}{})", false},
		{"{\"req\":\"ws_Heart\"}\0"s, false},
		{"{\"req\":\"ws_\0Heart\"}"s, false},
		{"{\"req\":\"\xff\xfe\"}", false},
		{"{\"req\":\"\xed\xa0\x80\"}", false},         // an encoded surrogate
		{"{\"req\":\"\xc0\xaf\"}", false},             // an overlong form
		{R"({"file":"/tmp/a.pdf\u0000.txt"})", false}, // would reach the command as "/tmp/a.pdf"
		{R"({"a\u0000b":1})", false},
		{R"({"file":"a\\u0000"})", true}, // a backslash, then the text "u0000"
		{R"({"file":"\u0001\u00e9"})", true},
		{std::string(10000, '[') + std::string(10000, ']'), false},
		{"", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.frame.substr(0, 40));
		// parse_frame gives null for every refused frame.
		EXPECT_EQ(parse_frame(c.frame) != nullptr, c.parses);
	}
}

TEST(Json, LogTextsMaskSecretsAtAnyDepth)
{
	// Secrets sit at the top level, inside array entries and two objects deep, with keys in
	// several letter cases and one of them as a number.
	const Json message = parse_frame(R"({"req":"ws_Sign","pin":"111111","usr":"u","pwdMd5":"abc",
		"list":[{"sn":"K1","pin":"222222"},{"sn":"K2","PIN":333333}],
		"change":{"NewPin":"444444","NewPinTwice":"555555","nested":{"newpin":"666666"}}})");
	ASSERT_TRUE(message);
	const std::string text = masked_for_log(message.get(), 4096);
	for (const char *secret : {"111111", "222222", "333333", "444444", "555555", "666666", "abc"})
		EXPECT_EQ(text.find(secret), std::string::npos) << secret;
	EXPECT_NE(text.find(R"("sn":"K2")"), std::string::npos);
	EXPECT_NE(text.find(R"("usr":"u")"), std::string::npos);
	// Masked items keep their key names.
	for (const char *item : {R"("pin":"***")", R"("pwdMd5":"***")", R"("PIN":"***")", R"("NewPin":"***")",
			 R"("NewPinTwice":"***")", R"("newpin":"***")"})
		EXPECT_NE(text.find(item), std::string::npos) << item << " in " << text;
	// No masked item has lost its key to an empty one.
	EXPECT_EQ(text.find(R"("":)"), std::string::npos) << text;
}

TEST(Json, SecretsAreWipedInPlaceAtAnyDepth)
{
	const Json message = parse_frame(R"({"req":"ws_Sign","pin":"111111",
		"list":[{"sn":"K1","pin":"222222"}],"change":{"NewPin":"444444","pin":7}})");
	ASSERT_TRUE(message);
	const cJSON *entry = cJSON_GetArrayItem(cJSON_GetObjectItem(message.get(), "list"), 0);
	// The pointers are taken before the wipe, so the checks below show the same storage being
	// zeroed in place.
	const char *pin = get_string(message.get(), "pin");
	const char *nested = get_string(entry, "pin");
	wipe_secrets(message.get());
	EXPECT_EQ(std::string(pin, 6), std::string(6, '\0'));
	EXPECT_EQ(std::string(nested, 6), std::string(6, '\0'));
	EXPECT_STREQ(get_string(entry, "sn"), "K1");
	EXPECT_STREQ(get_string(message.get(), "req"), "ws_Sign");
	// A numeric pin keeps its value; only the strings are zeroed.
	EXPECT_EQ(get_int(cJSON_GetObjectItem(message.get(), "change"), "pin"), 7);
}

TEST(Json, LongLogTextsAreCutOnACharacterWithTheirSize)
{
	Json message(cJSON_CreateObject());
	std::string long_text;
	for (int i = 0; i < 100; i++)
		long_text += "\xe5\x8d\xb0"; // three bytes each
	cJSON_AddStringToObject(message.get(), "name", long_text.c_str());
	const std::string text = masked_for_log(message.get(), 50);
	const std::string full = print_json(message.get(), false);
	// The cut text ends with the full printed size in bytes.
	EXPECT_NE(text.find("... (" + std::to_string(full.size()) + " bytes)"), std::string::npos);
	EXPECT_TRUE(is_valid_utf8(text));
	EXPECT_LE(text.find("..."), 50u);
}

TEST(Json, TextsFromKeysBecomeValidUtf8)
{
	EXPECT_EQ(utf8_text("cn=Test,o=Org"), "cn=Test,o=Org");
	EXPECT_EQ(utf8_text("\xe6\xb5\x8b\xe8\xaf\x95"), "\xe6\xb5\x8b\xe8\xaf\x95");
	// GB18030 bytes come back as the same two characters in UTF-8.
	EXPECT_EQ(utf8_text("\xb2\xe2\xca\xd4"), "\xe6\xb5\x8b\xe8\xaf\x95"); // GB18030
	// A stray trailing byte still yields valid UTF-8.
	EXPECT_TRUE(is_valid_utf8(utf8_text("ok\x81")));
}

TEST(Json, IntegersAreReadOnlyFromNumbers)
{
	// 3.9 is cut to 3, ±1e30 clamp to INT_MAX and INT_MIN, and a string or a boolean is no
	// integer.
	const Json message = parse_frame(R"({"a":3.9,"b":"4","c":1e30,"d":-1e30,"e":true})");
	EXPECT_EQ(get_int(message.get(), "a"), 3);
	EXPECT_EQ(get_int(message.get(), "b"), std::nullopt);
	EXPECT_EQ(get_int(message.get(), "c"), INT_MAX);
	EXPECT_EQ(get_int(message.get(), "d"), INT_MIN);
	EXPECT_EQ(get_int(message.get(), "e"), std::nullopt);
	EXPECT_EQ(get_int(message.get(), "missing"), std::nullopt);
	EXPECT_EQ(get_string(message.get(), "b"), std::string("4"));
	// get_string reads only string members.
	EXPECT_EQ(get_string(message.get(), "a"), nullptr);
}

} // namespace
