// All 33 commands on one connection: the replies echo "rep" and "ctx", a
// missing key gives the error text of a refusing command or "code" 0 of the
// others, ws_Heart has no "code", ws_Logout no reply, and the connection
// stays open throughout.
#include "RunningService.h"
#include "tests/services/support/WsTestClient.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace qel;
using qel::wire::Json;

// Each kind of reply a case expects: code_zero and code_one give the "code" value, refused is an
// error reply alone, push_zero is "push" 0 with "code" 1, heart has "utc" but no "code", and
// no_reply is never read.
enum class Expect { code_zero, code_one, refused, push_zero, heart, no_reply };

struct Case {
	const char *request; // without "ctx"
	Expect expect;
};

// The cases share one connection and each reply is read in order, so a case that wrongly answered
// or stayed silent would shift every later reply onto the wrong case.
const Case cases[] = {
	{R"({"req":"ws_MsgBroadcastPush")", Expect::push_zero},
	{R"({"req":"ws_ListUKey")", Expect::code_zero},
	{R"({"req":"ws_GetUKey")", Expect::code_zero},
	{R"({"req":"ws_GetESeal")", Expect::refused},
	{R"({"req":"ws_GetESeal","signature":"AA==")", Expect::code_one},
	{R"({"req":"ws_VerifyESeal","sealName":"s")", Expect::refused},
	{R"({"req":"ws_VerifyESeal","uscc":"u")", Expect::refused},
	{R"({"req":"ws_VerifyESeal","sealName":"s","uscc":"u")", Expect::code_zero},
	{R"({"req":"ws_SignOnHash","sn":"K0001")", Expect::refused},
	{R"({"req":"ws_SignOnHash","sn":"K0001","pin":"1","hash":"AA==")", Expect::code_zero},
	{R"({"req":"ws_VerifyOnHash","hash":"AA==")", Expect::refused},
	{R"({"req":"ws_VerifyOnHash","hash":"AA==","signature":"AA==")", Expect::code_one},
	{R"({"req":"ws_Register")", Expect::code_zero},
	{R"({"req":"ws_Logout")", Expect::no_reply},
	{R"({"req":"ws_Heart","utc":"ignored")", Expect::heart},
	{R"({"req":"ws_SetPin")", Expect::code_zero},
	{R"({"req":"ws_TransFileDown")", Expect::refused},
	{R"({"req":"ws_TransFileDown","file":"a.txt")", Expect::code_zero},
	{R"({"req":"ws_TransFileUp","fileData":"AA==")", Expect::refused},
	{R"({"req":"ws_TransFileUp","file":"a.txt")", Expect::code_zero},
	{R"({"req":"ws_OpenFile")", Expect::code_zero},
	{R"({"req":"ws_SaveFile")", Expect::code_zero},
	{R"({"req":"ws_SaveFileAs")", Expect::code_zero},
	{R"({"req":"ws_CloseFile")", Expect::code_zero},
	{R"({"req":"ws_Sign")", Expect::code_zero},
	{R"({"req":"ws_ClearSign")", Expect::code_zero},
	{R"({"req":"ws_Verify")", Expect::code_zero},
	{R"({"req":"ws_ListSignField")", Expect::code_zero},
	{R"({"req":"ws_GetSignature","fileId":"f")", Expect::refused},
	{R"({"req":"ws_GetSignature","sname":"s")", Expect::refused},
	{R"({"req":"ws_GetSignature","fileId":"f","sname":"s")", Expect::code_zero},
	{R"({"req":"ws_GetPageImage")", Expect::code_zero},
	{R"({"req":"ws_AddImage")", Expect::code_zero},
	{R"({"req":"ws_DeleteImage")", Expect::code_zero},
	{R"({"req":"ws_ListImage")", Expect::code_zero},
	{R"({"req":"ws_UploadPDF")", Expect::code_zero},
	{R"({"req":"ws_DownloadPDF")", Expect::code_zero},
	{R"({"req":"ws_Text2Image")", Expect::code_zero},
	{R"({"req":"ws_SignProEx")", Expect::code_zero},
	{R"({"req":"ws_SignQuickly")", Expect::code_zero},
	{R"({"req":"ws_MsgBroadcast")", Expect::code_zero},
	{R"({"req":"ws_SignQuicklyEx")", Expect::code_zero},
};

// Turns a null from get_string into "(none)", so an absent member fails the comparison instead of
// building a string from null.
std::string Text(const cJSON *reply, const char *key)
{
	const char *value = wire::get_string(reply, key);
	return value ? value : "(none)";
}

TEST(CommandTable, EveryCommandAnswersAsItsTableEntrySays)
{
	// A fresh temporary folder and service, with one client for the whole table.
	test::TempDir dir;
	test::RunningService service(test::service_settings(dir));
	test::WsTestClient client(service.port());
	int n = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.request);
		// Numbered from 1, so the third case sends "ctx-3" and its reply must echo that exact
		// text.
		const std::string ctx = "ctx-" + std::to_string(++n);
		client.send(std::string(c.request) + R"(,"ctx":")" + ctx + "\"}");
		// Nothing is read here, so the next read_json must return the following case's reply.
		if (c.expect == Expect::no_reply)
			continue; // the next case's reply must come next
		const Json reply = client.read_json();
		ASSERT_TRUE(reply);
		if (c.expect == Expect::refused) {
			EXPECT_EQ(Text(reply.get(), "error"), "unknown request cmd or paras...\n");
			// A refused command's reply holds only "error": no "rep", "ctx" or "code".
			EXPECT_EQ(cJSON_GetArraySize(reply.get()), 1);
			continue;
		}
		// The request is closed with "}" and parsed again, only to take its "req" for comparison
		// with "rep".
		const Json request(cJSON_Parse((std::string(c.request) + "}").c_str()));
		EXPECT_EQ(Text(reply.get(), "rep"), Text(request.get(), "req"));
		EXPECT_EQ(Text(reply.get(), "ctx"), ctx);
		switch (c.expect) {
		case Expect::heart:
			EXPECT_FALSE(cJSON_HasObjectItem(reply.get(), "code"));
			// For example "D:20240615040000z": fourteen digits between "D:" and "z".
			EXPECT_TRUE(std::regex_match(Text(reply.get(), "utc"), std::regex(R"(D:\d{14}z)")));
			break;
		case Expect::push_zero:
			// Only the subscription request lands here; sent without "push", it answers "push" 0
			// and still succeeds with "code" 1.
			EXPECT_EQ(wire::get_int(reply.get(), "push"), 0);
			EXPECT_EQ(wire::get_int(reply.get(), "code"), 1);
			break;
		case Expect::code_one:
			EXPECT_EQ(wire::get_int(reply.get(), "code"), 1);
			break;
		// Only code_zero reaches here, since refused and no_reply left the loop earlier.
		default:
			EXPECT_EQ(wire::get_int(reply.get(), "code"), 0);
		}
	}
	// A heartbeat after all the cases, ws_Logout included, shows the connection is still answered.
	EXPECT_EQ(Text(client.request(R"({"req":"ws_Heart"})").get(), "rep"), "ws_Heart");
}

TEST(CommandTable, RequestsWithoutAKnownCommandGetAnErrorAndKeepTheConnection)
{
	test::TempDir dir;
	test::RunningService service(test::service_settings(dir));
	test::WsTestClient client(service.port());
	struct Refusal {
		const char *frame;
		const char *error;
	};
	// Non-JSON gets its own text, while lowercase "ws_heart", an unknown name, a missing "req" and
	// a top-level array all count as unknown commands.
	const Refusal refusals[] = {
		{"not json", "request need json format...\n"},
		{R"({"ctx":"c"})", "unknown request cmd or paras...\n"},
		{R"({"req":"ws_heart","ctx":"c"})", "unknown request cmd or paras...\n"},
		{R"({"req":"ws_Nothing"})", "unknown request cmd or paras...\n"},
		{R"(["ws_Heart"])", "unknown request cmd or paras...\n"},
	};
	for (const auto &r : refusals) {
		SCOPED_TRACE(r.frame);
		const Json reply = client.request(r.frame);
		ASSERT_TRUE(reply);
		EXPECT_EQ(Text(reply.get(), "error"), r.error);
		// No refusal echoes "ctx", even when the frame carried a string one.
		EXPECT_FALSE(cJSON_HasObjectItem(reply.get(), "ctx"));
	}
	// A "ctx" that is not a string is not echoed.
	const Json heart = client.request(R"({"req":"ws_Heart","ctx":7})");
	// The heartbeat still works even though its numeric "ctx" is dropped.
	EXPECT_EQ(Text(heart.get(), "rep"), "ws_Heart");
	EXPECT_FALSE(cJSON_HasObjectItem(heart.get(), "ctx"));
}

} // namespace
