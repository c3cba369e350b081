// Frames a peer should never send, and peers that never read: the service
// answers or drops that one connection and keeps serving everyone else.
#include "RunningService.h"
#include "tests/services/support/WsTestClient.h"

#include <gtest/gtest.h>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using namespace std::string_literals;
using qel::wire::Json;
using qel::wire::get_int;
using qel::wire::get_string;

// Given to the service as max_message; the oversized frame carries this many "x" plus its JSON
// wrapper, so it is over the limit.
constexpr size_t message_limit = 64 * 1024;

// What the service does with one frame: an error reply for non-JSON or an unknown command, a
// heartbeat answer, a push flag read as 0, no reply at all, or the connection closed.
enum class Outcome { not_json, unknown, heart, push_zero, nothing, dropped };

struct Frame {
	const char *name;
	std::string bytes;
	bool binary;
	Outcome outcome;
};

// The NUL cases use "s" literals so the NUL byte stays inside the std::string. The same non-UTF-8
// bytes get an error reply in a binary frame but close the connection in a text frame.
std::vector<Frame> Frames()
{
	return {
		{"text that is not JSON", "hello", false, Outcome::not_json},
		{"an unfinished object", R"({"req":"ws_Heart")", false, Outcome::not_json},
		{"10,000-deep nesting", std::string(10000, '[') + std::string(10000, ']'), false, Outcome::not_json},
		{"deep nesting inside a request",
			R"({"req":"ws_Heart","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}", false,
			Outcome::not_json},
		{"a number as command", R"({"req":5})", false, Outcome::unknown},
		{"an object as command", R"({"req":{"ws_Heart":1}})", false, Outcome::unknown},
		{"a string as push flag", R"({"req":"ws_MsgBroadcastPush","push":"1"})", false, Outcome::push_zero},
		{"an array as push flag", R"({"req":"ws_MsgBroadcastPush","push":[1]})", false, Outcome::push_zero},
		{"a NUL after the request", "{\"req\":\"ws_Heart\"}\0"s, false, Outcome::not_json},
		{"a NUL inside the command", "{\"req\":\"ws_\0Heart\"}"s, false, Outcome::not_json},
		{"an escaped NUL, which would cut paths and names short", R"({"req":"ws_Heart\u0000x"})", false,
			Outcome::not_json},
		{"an empty frame", "", false, Outcome::nothing},
		{"a binary request", R"({"req":"ws_Heart"})", true, Outcome::heart},
		{"binary bytes that are not UTF-8", "{\"req\":\"\xff\xfe\"}", true, Outcome::not_json},
		{"text that is not UTF-8", "{\"req\":\"\xff\xfe\"}", false, Outcome::dropped},
		{"a frame over the size limit", R"({"req":"ws_Heart","x":")" + std::string(message_limit, 'x') + "\"}", false,
			Outcome::dropped},
	};
}

// The bystander, opened before any bad frame, must answer a heartbeat after every case, so a bad
// peer costs only its own connection.
TEST(Robustness, MalformedFramesLeaveTheServiceServing)
{
	test::TempDir dir;
	auto settings = test::service_settings(dir);
	settings.max_message = message_limit;
	test::RunningService service(settings);
	test::WsTestClient bystander(service.port());
	for (const auto &frame : Frames()) {
		SCOPED_TRACE(frame.name);
		// A new connection per frame, so a case that drops its connection does not spoil the next
		// one.
		test::WsTestClient client(service.port());
		client.send(frame.bytes, frame.binary);
		switch (frame.outcome) {
		case Outcome::dropped:
			EXPECT_TRUE(client.closed_by_peer());
			break;
		// No reply is expected to an empty frame; the connection must simply answer the next
		// heartbeat.
		case Outcome::nothing:
			EXPECT_EQ(get_string(client.request(R"({"req":"ws_Heart"})").get(), "rep"), std::string("ws_Heart"));
			break;
		default: {
			const Json reply = client.read_json();
			ASSERT_TRUE(reply);
			// Null for the heartbeat and push cases, which check other fields instead.
			const char *error = get_string(reply.get(), "error");
			if (frame.outcome == Outcome::not_json)
				EXPECT_STREQ(error, "request need json format...\n");
			else if (frame.outcome == Outcome::unknown)
				EXPECT_STREQ(error, "unknown request cmd or paras...\n");
			else if (frame.outcome == Outcome::heart)
				EXPECT_STREQ(get_string(reply.get(), "rep"), "ws_Heart");
			else
				EXPECT_EQ(get_int(reply.get(), "push"), 0);
			// The same connection still serves.
			EXPECT_EQ(get_string(client.request(R"({"req":"ws_Heart"})").get(), "rep"), std::string("ws_Heart"));
		}
		}
		EXPECT_EQ(get_string(bystander.request(R"({"req":"ws_Heart"})").get(), "rep"), std::string("ws_Heart"));
	}
}

// A broadcast subscriber that never reads has broadcasts queued for it up to max_write_queue (1
// MiB). Past that it is dropped, leaving the sender as the only connection.
TEST(Robustness, APeerThatNeverReadsIsDroppedWhenItsQueueIsFull)
{
	test::TempDir dir;
	auto settings = test::service_settings(dir);
	settings.max_write_queue = 1 << 20;
	test::RunningService service(settings);
	test::WsTestClient stuck(service.port()), sender(service.port());
	// Subscribes with push 1 and never reads again.
	stuck.request(R"({"req":"ws_MsgBroadcastPush","push":1})");
	const std::string report =
		R"({"req":"ws_MsgBroadcast","title":"DoSign","body":")" + std::string(256 * 1024, 'b') + "\"}";
	// The socket buffers take some megabytes first; the queue fills after them.
	bool dropped = false;
	// Each report is about 256 KiB, so up to 400 sends (about 100 MiB) leaves room for the socket
	// buffers to fill before the queue overflows; the loop stops at the first check that sees one
	// connection.
	for (int i = 0; i < 400 && !dropped; i++) {
		// Every broadcast still gets code 1 for the sender while the stuck peer backs up.
		EXPECT_EQ(get_int(sender.request(report).get(), "code"), 1);
		dropped = service.connections() == 1;
	}
	EXPECT_TRUE(dropped);
	EXPECT_EQ(get_string(sender.request(R"({"req":"ws_Heart"})").get(), "rep"), std::string("ws_Heart"));
}

} // namespace
