// Requests whose long string values stay in the frame: which values stay,
// what the tree and string_member then show, that string_member is the one
// way to read a request's strings, copying them back, and that a frame is
// refused exactly when a whole parse refuses it.
#include "wire/LongStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qel::wire;
using namespace std::string_literals;

constexpr size_t min_length = 16;
const std::string long_text(min_length, 'A');

std::string Frame(const std::string &before, const std::string &value, const std::string &after)
{
	return before + value + after;
}

struct Case {
	const char *name;
	std::string frame;
	std::vector<const char *> kept; // members whose value stays in the frame
};

TEST(LongStrings, OnlyLongPlainValuesOfTopLevelMembersStayInTheFrame)
{
	const Case cases[] = {
		{"a long value among short ones", Frame(R"({"req":"up","data":")", long_text, R"(","ctx":"c"})"), {"data"}},
		{"spaces around the members", Frame(" {\n \"data\" : \"", long_text, "\" , \"n\" : [1, {\"a\":\"}\"}] }\n"),
			{"data"}},
		{"one character short", Frame(R"({"data":")", long_text.substr(1), R"("})"), {}},
		{"an escape inside", Frame(R"({"data":")", long_text + "\\/", R"("})"), {}},
		{"a character that is not ASCII", Frame(R"({"data":")", long_text + "\xc3\xa9", R"("})"), {}},
		{"a long key", Frame(R"({")", long_text, R"(":1})"), {}},
		{"nested in an object", Frame(R"({"o":{"data":")", long_text, R"("}})"), {}},
		{"in a top-level array", Frame(R"([")", long_text, R"("])"), {}},
		{"two of one key", Frame(R"({"data":")", long_text + R"(","data":")" + long_text + "B", R"("})"),
			{"data", "data"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const Json whole = parse_frame(c.frame);
		ASSERT_TRUE(whole);
		auto split = parse_frame_keeping_long_strings(c.frame, min_length);
		ASSERT_TRUE(split.request);
		ASSERT_EQ(split.long_strings.size(), c.kept.size());
		for (size_t i = 0; i < c.kept.size(); i++) {
			EXPECT_STREQ(split.long_strings[i].item->string, c.kept[i]);
			EXPECT_STREQ(split.long_strings[i].item->valuestring, "");
		}
		// What a command reads is what a whole parse holds; cJSON takes the
		// first of two equal keys.
		for (const cJSON *item = whole->child; item; item = item->next) {
			if (!item->string)
				continue;
			const auto read = string_member({split.request.get(), split.long_strings}, item->string);
			if (cJSON_IsString(item))
				EXPECT_EQ(read, std::optional<std::string_view>(get_string(whole.get(), item->string)));
			else
				EXPECT_FALSE(read);
		}
		// Copied back, the tree is the whole parse.
		EXPECT_TRUE(copy_long_strings(split.long_strings));
		EXPECT_TRUE(split.long_strings.empty());
		EXPECT_EQ(print_json(split.request.get()), print_json(whole.get()));
	}
}

TEST(LongStrings, ARequestsStringsReadTheSameInTheFrameAndInTheTree)
{
	const std::string frame = Frame(R"({"req":"up","fileData":")", long_text, R"(","file":"a.pdf","n":1,"o":{}})");
	auto split = parse_frame_keeping_long_strings(frame, min_length);
	ASSERT_EQ(split.long_strings.size(), 1u);
	const Request in_frame{split.request.get(), split.long_strings};
	// The tree alone holds "" for the long value.
	EXPECT_STREQ(get_string(in_frame.tree, "fileData"), "");
	struct Member {
		const char *key;
		std::optional<std::string_view> text;
	};
	const Member members[] = {
		{"fileData", long_text},
		{"file", "a.pdf"},
		{"missing", std::nullopt},
		{"n", std::nullopt},
		{"o", std::nullopt},
	};
	for (const Member &member : members) {
		SCOPED_TRACE(member.key);
		EXPECT_EQ(string_member(in_frame, member.key), member.text);
	}
	ASSERT_TRUE(copy_long_strings(split.long_strings));
	for (const Member &member : members)
		EXPECT_EQ(string_member(split.request.get(), member.key), member.text) << member.key;
}

// A request's strings are not read past string_member.
template <class Object>
concept reads_by_tree = requires(const Object &object)
{
	get_string(object, "file");
	get_text(object, "file");
};
static_assert(!reads_by_tree<Request>);
static_assert(reads_by_tree<const cJSON *>);

TEST(LongStrings, AFrameIsRefusedExactlyWhenAWholeParseRefusesIt)
{
	const std::string frames[] = {
		Frame(R"({"data":")", long_text, R"("})"),
		Frame(R"({"data":")", long_text, R"(")"),
		Frame(R"({"data":")", long_text, R"(",})"),
		Frame(R"({"data":")", long_text, R"(" "n":1})"),
		Frame(R"({"data":")", long_text, R"("} x)"),
		Frame(R"({"data":")", long_text, R"("}{})"),
		Frame(R"({"data":")", long_text, "\"}\0"s),
		Frame(R"({"data":")", long_text, R"(\u0000"})"),
		Frame(R"({data:")", long_text, R"("})"),
		Frame(R"({"n":tru,"data":")", long_text, R"("})"),
		Frame(R"({"n":[1}],"data":")", long_text, R"("})"),
		Frame(R"({"data":")", long_text, "\xff\"}"),
		Frame(R"({"a":"x\"","data":")", long_text, R"("})"),
		Frame(R"({"data":")", long_text, R"(","b":")"),
	};
	for (const std::string &frame : frames) {
		SCOPED_TRACE(frame);
		EXPECT_EQ(parse_frame_keeping_long_strings(frame, min_length).request == nullptr,
			parse_frame(frame) == nullptr);
	}
}

} // namespace
