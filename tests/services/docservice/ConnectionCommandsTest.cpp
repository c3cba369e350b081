// Push subscriptions and broadcasts, the login, who may connect (the Origin
// check at the handshake, other local users, the Host of static files), and
// the time texts of pushes and heartbeats.
#include "services/docservice/Login.h"
#include "services/docservice/Protocol.h"
#include "tests/services/support/ForeignClient.h"
#include "RunningService.h"
#include "tests/services/support/WsTestClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using qel::wire::Json;
using qel::wire::get_int;
using qel::wire::get_string;

constexpr auto quiet = 300ms; // how long a connection that gets nothing is watched

std::string Text(const cJSON *object, const char *key)
{
	const char *value = get_string(object, key);
	return value ? value : "(none)";
}

class Pushes : public ::testing::Test
{
protected:
	test::TempDir dir;
	test::RunningService service{test::service_settings(dir)};
};

TEST_F(Pushes, ReachSubscribedConnectionsOnlyTheSenderIncludedBeforeItsReply)
{
	test::WsTestClient sender(service.port()), listener(service.port()), never(service.port()), off(service.port());
	EXPECT_EQ(get_int(sender.request(R"({"req":"ws_MsgBroadcastPush","push":1})").get(), "push"), 1);
	EXPECT_EQ(get_int(listener.request(R"({"req":"ws_MsgBroadcastPush","push":7})").get(), "push"), 7);
	off.request(R"({"req":"ws_MsgBroadcastPush","push":1})");
	off.request(R"({"req":"ws_MsgBroadcastPush"})"); // no "push": off again

	sender.send(R"({"req":"ws_MsgBroadcast","ctx":"r1","title":"DoSign","body":{"ctx":"job","ip":"10.0.0.1"}})");
	const Json own_push = sender.read_json();
	const Json reply = sender.read_json();
	EXPECT_EQ(Text(own_push.get(), "msg"), "MsgBroadcast");
	EXPECT_EQ(Text(reply.get(), "ctx"), "r1");
	EXPECT_EQ(get_int(reply.get(), "code"), 1);

	const Json push = listener.read_json();
	ASSERT_TRUE(push);
	EXPECT_EQ(Text(push.get(), "title"), "DoSign");
	EXPECT_TRUE(std::regex_match(Text(push.get(), "time"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d{4})")));
	const cJSON *body = cJSON_GetObjectItem(push.get(), "body");
	ASSERT_TRUE(cJSON_IsObject(body));
	EXPECT_EQ(Text(body, "ip"), "10.0.0.1");
	EXPECT_FALSE(never.read(quiet));
	EXPECT_FALSE(off.read(quiet));
}

TEST_F(Pushes, CarryTheBodyAsTheValueItWas)
{
	test::WsTestClient client(service.port());
	client.request(R"({"req":"ws_MsgBroadcastPush","push":1})");
	struct Case {
		const char *body;
		int type;
	};
	const Case cases[] = {{R"({"a":1})", cJSON_Object}, {R"("plain")", cJSON_String}, {R"("{\"a\":1}")", cJSON_String},
		{"[1,2]", cJSON_Array}, {"12", cJSON_Number}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.body);
		client.send(std::string(R"({"req":"ws_MsgBroadcast","title":"OpenDocument","body":)") + c.body + "}");
		const Json push = client.read_json();
		client.read_json(); // the reply
		const Json expected(cJSON_Parse(c.body));
		const cJSON *body = cJSON_GetObjectItem(push.get(), "body");
		ASSERT_TRUE(body);
		EXPECT_EQ(body->type & 0xFF, c.type);
		EXPECT_TRUE(cJSON_Compare(body, expected.get(), true));
	}
}

// A page posing as the service: its titles in any case and spacing.
TEST_F(Pushes, TheServicesOwnTitlesAndIncompleteReportsAreNotSent)
{
	test::WsTestClient sender(service.port()), listener(service.port());
	listener.request(R"({"req":"ws_MsgBroadcastPush","push":1})");
	for (const char *request : {R"({"req":"ws_MsgBroadcast","title":"SignProEx","body":{"openURL":"x"}})",
			 R"({"req":"ws_MsgBroadcast","title":"SignProEx ","body":{"openURL":"x"}})",
			 R"({"req":"ws_MsgBroadcast","title":"signproex","body":{"openURL":"x"}})",
			 R"({"req":"ws_MsgBroadcast","title":"	SIGN PRO
EX","body":{"openURL":"x"}})",
			 R"({"req":"ws_MsgBroadcast","title":"Sign　Pro​Ex ","body":{"openURL":"x"}})",
			 R"({"req":"ws_MsgBroadcast","title":"﻿SignProEx","body":{"openURL":"x"}})",
			 R"({"req":"ws_MsgBroadcast","title":"UKeyPush","body":{"sn":"K1","stat":0}})",
			 R"({"req":"ws_MsgBroadcast","title":" ukey push","body":{"sn":"K1","stat":0}})",
			 R"({"req":"ws_MsgBroadcast","title":"DoSign"})", R"({"req":"ws_MsgBroadcast","body":{}})",
			 R"({"req":"ws_MsgBroadcast","title":5,"body":{}})"}) {
		SCOPED_TRACE(request);
		EXPECT_EQ(get_int(sender.request(request).get(), "code"), 0);
	}
	// Titles that only resemble them are reports like any other: the first
	// push the listener hears.
	for (const char *title : {"SignProExtra", "SignPro"}) {
		SCOPED_TRACE(title);
		EXPECT_EQ(get_int(sender.request(std::string(R"({"req":"ws_MsgBroadcast","body":1,"title":")") + title + "\"}")
							  .get(),
					  "code"),
			1);
		EXPECT_EQ(Text(listener.read_json().get(), "title"), title);
	}
	// With nobody subscribed a complete report still succeeds.
	EXPECT_EQ(get_int(sender.request(R"({"req":"ws_MsgBroadcast","title":"SaveFile","body":""})").get(), "code"), 1);
}

// Look-alikes of the service's titles passed as reports: fullwidth letters,
// a combining accent, a Cyrillic letter, invisible characters. Titles are
// compared as they read (compatibility forms, case, invisible characters and
// combining marks folded away, look-alike letters taken as the letters they
// look like), and a title that mixes scripts, as only a look-alike needs to,
// is refused; titles of one script, or of Han with Latin or kana, go out.
TEST_F(Pushes, LookAlikesOfTheServicesTitlesAndMixedScriptsAreNotSent)
{
	test::WsTestClient sender(service.port());
	const auto broadcast = [&](const std::string &title) {
		const wire::Json request(cJSON_CreateObject());
		cJSON_AddStringToObject(request.get(), "req", "ws_MsgBroadcast");
		cJSON_AddStringToObject(request.get(), "title", title.c_str());
		cJSON_AddStringToObject(request.get(), "body", "");
		return get_int(sender.request(wire::print_json(request.get(), false)).get(), "code").value_or(-1);
	};
	const struct {
		const char *what;
		std::string title;
		int code;
	} cases[] = {
		{"fullwidth letters", "\uFF33\uFF49\uFF47\uFF4E\uFF30\uFF52\uFF4F\uFF25\uFF58", 0},
		{"a combining accent", "Sig\u0301nProEx", 0},
		{"Cyrillic Ie", "SignPro\u0415x", 0},
		{"a variation selector", "SignPro\uFE0FEx", 0},
		{"a tag character", "SignProEx\U000E0041", 0},
		{"a combining grapheme joiner", "Sign\u034FProEx", 0},
		{"a Mongolian variation selector", "SignPro\u180BEx", 0},
		{"Greek Epsilon in the key push", "UK\u0395yPush", 0},
		{"Latin with a Cyrillic letter", "Pay\u0440al", 0},
		{"Latin with accents", "R\u00E9sum\u00E9", 1},
		{"Han", "\u7B7E\u7AE0\u5B8C\u6210", 1},
		{"Han with Latin", "\u6587\u6863OpenDocument", 1},
		{"Katakana with Latin", "\u30EC\u30DD\u30FC\u30C8Report", 1},
		{"Cyrillic", "\u041E\u0442\u0447\u0451\u0442", 1},
		{"a report of the client", "OpenDocument", 1},
		{"invisible characters without end", std::string(docservice::max_title_bytes, ' ') + "SignProEx", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(broadcast(c.title), c.code);
	}
}

class Login : public ::testing::Test
{
protected:
	void SetUp() override
	{
		settings.login_file = dir.file("service.login");
		std::string problem;
		ASSERT_TRUE(docservice::write_login_file(settings.login_file, "operator", "s3cret", problem)) << problem;
		auto loaded = docservice::LoginCheck::load(settings.login_file, problem);
		ASSERT_TRUE(loaded) << problem;
		login.emplace(*loaded);
	}

	std::string Register(test::WsTestClient &client, const std::string &fields)
	{
		const Json reply = client.request(R"({"req":"ws_Register","ctx":"L")" + fields + "}");
		return std::to_string(get_int(reply.get(), "code").value_or(-1)) + Text(reply.get(), "ctx");
	}

	test::TempDir dir;
	docservice::DocServiceSettings settings = test::service_settings(dir);
	std::optional<docservice::LoginCheck> login;
	const std::string md5 = docservice::md5_text("s3cret");
};

TEST_F(Login, AnswersOneOnlyForTheConfiguredCredentials)
{
	EXPECT_EQ(md5, "33e1b232a4e6fa0028a6670753749a17");
	test::RunningService service(settings, docservice::document_service_commands(), &*login);
	test::WsTestClient client(service.port());
	struct Case {
		std::string fields;
		const char *answer;
	};
	const Case cases[] = {
		{R"(,"usr":"operator","pwdMd5":")" + md5 + "\"", "1L"},
		{R"(,"usr":"operator","pwdMd5":"33e1b232a4e6fa0028a6670753749a18")", "0L"},
		{R"(,"usr":"operator","pwdMd5":"33E1B232A4E6FA0028A6670753749A17")", "0L"},
		{R"(,"usr":"Operator","pwdMd5":")" + md5 + "\"", "0L"},
		{R"(,"usr":"operator")", "0L"},
		{R"(,"pwdMd5":")" + md5 + "\"", "0L"},
		{R"(,"usr":"operator","pwdMd5":7)", "0L"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fields);
		EXPECT_EQ(Register(client, c.fields), c.answer);
	}
}

// Guessing the login from many connections: after a few refused logins
// even the right one is refused for a while; other requests are answered.
TEST_F(Login, RefusedLoginsSoonStopBeingChecked)
{
	test::RunningService service(settings, docservice::document_service_commands(), &*login);
	std::vector<std::unique_ptr<test::WsTestClient>> guessers;
	int refused = 0;
	for (int k = 0; k < 30; k++) {
		guessers.push_back(std::make_unique<test::WsTestClient>(service.port()));
		const std::string guess = docservice::md5_text("guess" + std::to_string(k));
		refused += Register(*guessers.back(), R"(,"usr":"operator","pwdMd5":")" + guess + "\"") == "0L";
	}
	EXPECT_EQ(refused, 30);
	test::WsTestClient user(service.port());
	EXPECT_EQ(Register(user, R"(,"usr":"operator","pwdMd5":")" + md5 + "\""), "0L") << "not checked now";
	EXPECT_EQ(Text(user.request(R"({"req":"ws_Heart"})").get(), "rep"), "ws_Heart");
}

// One limiter for every login once let a page that guessed every 0.05 s keep
// the real client out (one in ten of its logins got through). Refused logins
// are limited per connection and per page: the guessing page is soon not
// checked on any of its connections, while the desktop client (a native
// client, on connections of its own) logs in every time.
TEST_F(Login, APageThatGuessesKeepsNoOtherClientOut)
{
	const std::string page = "http://127.0.0.1:18999";
	settings.allowed_origins = {page};
	test::RunningService service(settings, docservice::document_service_commands(), &*login);
	test::WsTestClient guesser(service.port(), page), other_tab(service.port(), page);
	int logged_in = 0;
	for (int k = 0; k < 10; k++) {
		for (int g = 0; g < 3; g++)
			Register(guesser, R"(,"usr":"operator","pwdMd5":")" + docservice::md5_text("guess") + "\"");
		test::WsTestClient client(service.port());
		logged_in += Register(client, R"(,"usr":"operator","pwdMd5":")" + md5 + "\"") == "1L";
	}
	EXPECT_EQ(logged_in, 10);
	EXPECT_EQ(Register(guesser, R"(,"usr":"operator","pwdMd5":")" + md5 + "\""), "0L") << "not checked now";
	EXPECT_EQ(Register(other_tab, R"(,"usr":"operator","pwdMd5":")" + md5 + "\""), "0L") << "nor on the page's others";
}

TEST_F(Login, WithoutCredentialsNobodyLogsIn)
{
	test::RunningService service(settings);
	test::WsTestClient client(service.port());
	EXPECT_EQ(Register(client, R"(,"usr":"operator","pwdMd5":")" + md5 + "\""), "0L");
}

TEST_F(Login, ACredentialsFileOthersCanReadIsIgnored)
{
	chmod(settings.login_file.c_str(), 0644);
	std::string problem;
	EXPECT_FALSE(docservice::LoginCheck::load(settings.login_file, problem));
	EXPECT_NE(problem.find("only its owner"), std::string::npos);
	struct stat info;
	ASSERT_EQ(stat(settings.login_file.c_str(), &info), 0);
	chmod(settings.login_file.c_str(), 0600);
	const std::string text = test::read_file(settings.login_file);
	EXPECT_EQ(text.find("s3cret"), std::string::npos);
	EXPECT_EQ(text.find(md5), std::string::npos);
}

TEST_F(Login, RequiredLoginHoldsBackEveryOtherCommandUntilItSucceeds)
{
	settings.require_login = true;
	test::RunningService service(settings, docservice::document_service_commands(), &*login);
	test::WsTestClient client(service.port());
	EXPECT_EQ(get_int(client.request(R"({"req":"ws_MsgBroadcastPush","push":1})").get(), "code"), 0);
	EXPECT_EQ(Text(client.request(R"({"req":"ws_Heart"})").get(), "rep"), "ws_Heart");
	EXPECT_EQ(Register(client, R"(,"usr":"operator","pwdMd5":")" + md5 + "\""), "1L");
	EXPECT_EQ(Register(client, R"(,"usr":"operator","pwdMd5":"wrong")"), "0L"); // changes nothing
	EXPECT_EQ(get_int(client.request(R"({"req":"ws_MsgBroadcastPush","push":1})").get(), "code"), 1);
	// Another connection is not logged in by this one.
	test::WsTestClient other(service.port());
	EXPECT_EQ(get_int(other.request(R"({"req":"ws_MsgBroadcastPush","push":1})").get(), "code"), 0);
}

// A page of another web system, on another loopback port too, is refused at
// the handshake unless the settings list its origin; the service's own pages
// and native clients come in, and a refused page holds up no one.
TEST(Origin, OnlyTheServicesOwnPagesAndListedOriginsComeIn)
{
	test::TempDir dir;
	auto settings = test::service_settings(dir);
	settings.allowed_origins = {"https://app.example.org", "http://127.0.0.1:18999"};
	test::RunningService service(settings);
	const std::string own = "http://127.0.0.1:" + std::to_string(service.port());
	test::WsTestClient native(service.port());
	struct Case {
		std::optional<std::string> origin;
		int status;
	};
	const Case cases[] = {
		{std::nullopt, 101}, {own, 101}, {"http://localhost:" + std::to_string(service.port()), 101},
		{"http://127.0.0.1:18999", 101},                                   // listed
		{"https://app.example.org", 101}, {"http://127.0.0.1:18998", 403}, // a page on another port of this host
		{"http://localhost:3000", 403}, {"http://evil.example", 403}, {"null", 403}, // a file:// page
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.origin.value_or("(none)"));
		const auto started = std::chrono::steady_clock::now();
		EXPECT_EQ(test::handshake_status(service.port(), c.origin), c.status);
		EXPECT_EQ(Text(native.request(R"({"req":"ws_Heart"})").get(), "rep"), "ws_Heart");
		EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
	}
	EXPECT_TRUE(service.wait_for_connections(1));
}

// A client of another local user gets nothing, not even the handshake, while
// this user's clients keep being answered.
TEST(Peers, AnotherLocalUsersConnectionIsRefusedBeforeTheHandshake)
{
	if (!test::can_switch_users())
		GTEST_SKIP() << "switching users needs root";
	test::TempDir dir;
	test::RunningService service(test::service_settings(dir));
	test::WsTestClient own(service.port());
	const std::string upgrade = test::websocket_upgrade_request(service.port());

	const auto started = std::chrono::steady_clock::now();
	const test::ForeignAnswer foreign = test::exchange_as_user(test::other_user, service.port(), upgrade);
	EXPECT_TRUE(foreign.connected);
	EXPECT_TRUE(foreign.closed);
	EXPECT_EQ(foreign.bytes, "");
	EXPECT_EQ(Text(own.request(R"({"req":"ws_Heart"})").get(), "rep"), "ws_Heart");
	EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

	const test::ForeignAnswer same = test::exchange_as_user(geteuid(), service.port(), upgrade, 2s);
	EXPECT_EQ(same.bytes.rfind("HTTP/1.1 101", 0), 0u) << same.bytes;
	const test::ForeignAnswer static_file =
		test::exchange_as_user(test::other_user, service.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
	EXPECT_EQ(static_file.bytes, "") << "static files neither";
}

// A page whose name resolves to this host (DNS rebinding) gets no static
// file; the service's own names do.
TEST(StaticFiles, OnlyTheServicesOwnHostNamesAreAnswered)
{
	test::TempDir dir;
	auto settings = test::service_settings(dir);
	test::write_file((settings.web_root / "index.html").string(), "<p>index</p>");
	test::RunningService service(settings);
	const std::string port = std::to_string(service.port());
	struct Case {
		std::string host;
		int status;
	};
	const Case cases[] = {
		{"127.0.0.1:" + port, 200},
		{"localhost:" + port, 200},
		{"rebound.evil.example:" + port, 421},
		{"127.0.0.1", 421},
		{"", 421},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.host);
		EXPECT_EQ(test::http_get(service.port(), "/", nullptr, c.host).status, c.status);
	}
}

TEST(TimeTexts, ZonesAreWrittenAsHoursAndMinutes)
{
	const char *saved = std::getenv("TZ");
	const std::string previous = saved ? saved : "";
	const std::time_t when = 1718424000; // 2024-06-15 04:00:00 UTC
	struct Case {
		const char *zone;
		const char *text;
	};
	const Case cases[] = {{"CST-8", "2024-06-15 12:00:00+0800"}, {"UTC0", "2024-06-15 04:00:00-0000"},
		{"IST-5:30", "2024-06-15 09:30:00+0530"}, {"NST3:30", "2024-06-15 00:30:00-0330"},
		{"EST5", "2024-06-14 23:00:00-0500"}};
	for (const auto &c : cases) {
		setenv("TZ", c.zone, 1);
		tzset();
		EXPECT_EQ(docservice::local_time_text(when), c.text) << c.zone;
	}
	if (saved)
		setenv("TZ", previous.c_str(), 1);
	else
		unsetenv("TZ");
	tzset();
	EXPECT_EQ(docservice::utc_text(when), "D:20240615040000z");
}

} // namespace
