// The WebSocket client library against a scripted server of our own: tokens
// on the wire and the caller's ctx in replies, time-outs whose late replies
// are dropped, many threads at once, pushes while a request waits, closed
// ports and closing peers, and TLS peers checked against a CA or a pin.
#include "clients/ukey/VelinMUKey.h"

#include "tests/services/support/ForeignClient.h"
#include "wire/Json.h"
#include "ScriptedServer.h"
#include "tests/services/support/TestCertificate.h"

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qel::wire::get_string;
using qel::wire::Json;
using Clock = std::chrono::steady_clock;
using qel::test::ScriptedServer;
using qel::test::Url;

// What reached the message callback, printed compactly.
struct Received {
	// Registered as the library's message callback with a Received as its user pointer. It stores
	// the message under the lock and notifies only after the lock is released, so a woken WaitFor
	// does not block again on it.
	static void Callback(cJSON *message, void *user)
	{
		auto *self = static_cast<Received *>(user);
		{
			std::lock_guard<std::mutex> held(self->lock);
			// The compact print is compared character for character with expected JSON texts such
			// as the async reply in AsynchronousRepliesReachTheCallbackWithTheCallersCtx.
			self->messages.push_back(qel::wire::print_json(message, false));
		}
		self->changed.notify_all();
	}
	// Answers true once at least count messages have arrived and false when the limit passes
	// first. The predicate also counts messages that arrived before the wait began, and it absorbs
	// spurious wake-ups.
	bool WaitFor(size_t count, std::chrono::milliseconds limit = 5s)
	{
		std::unique_lock<std::mutex> held(lock);
		return changed.wait_for(held, limit, [&] { return messages.size() >= count; });
	}
	std::vector<std::string> Messages()
	{
		// Returns a copy, so callers can index the result without holding the lock while the
		// callback keeps appending.
		std::lock_guard<std::mutex> held(lock);
		return messages;
	}

	std::mutex lock;
	std::condition_variable changed;
	std::vector<std::string> messages;
};

Json Request(const char *text)
{
	return Json(cJSON_Parse(text));
}

class VelinMUKey : public ::testing::Test
{
protected:
	// Runs even when Connect never set the handle; the library answers 0 to a null handle (see
	// FailsAtOnceWhereNothingListensAndOnBadUrls), so early failures still tear down.
	void TearDown() override { VelinMUKeyClose(handle); }

	void Connect()
	{
		handle = VelinMUKeyConnect(Url(server.port()).c_str(), &Received::Callback, &received);
		ASSERT_TRUE(handle);
	}

	ScriptedServer server;
	Received received;
	VelinMUKeyContext *handle = nullptr;
};

TEST_F(VelinMUKey, TheWireCarriesATokenAndTheReplyTheCallersCtx)
{
	Connect();
	EXPECT_EQ(IsVelinMUKeyOk(handle), 1);
	const Json request = Request(R"({"req":"echo","ctx":"abc"})");
	// The library swaps the request's ctx for a token of its own before sending, and puts the
	// caller's ctx back into the reply.
	const Json reply(VelinMUKeyDoSync(handle, request.get(), 5000));
	ASSERT_TRUE(reply);
	EXPECT_STREQ(get_string(reply.get(), "ctx"), "abc");
	const std::string token = get_string(request.get(), "ctx");
	EXPECT_NE(token, "abc") << "the request keeps the token";
	// The server saw exactly one frame, and its ctx is the token, so the caller's "abc" never went
	// out on the wire.
	const auto frames = server.frames();
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_STREQ(get_string(qel::wire::parse_frame(frames[0]).get(), "ctx"), token.c_str());

	// Tokens are never reused, even for the same caller text.
	const Json again = Request(R"({"req":"echo","ctx":"abc"})");
	// The temporary Json frees the reply at once; only the new token left in the request matters
	// here.
	Json(VelinMUKeyDoSync(handle, again.get(), 5000));
	EXPECT_NE(std::string(get_string(again.get(), "ctx")), token);

	// A request without ctx gets its reply, still without ctx.
	const Json bare = Request(R"({"req":"echo"})");
	const Json bare_reply(VelinMUKeyDoSync(handle, bare.get(), 5000));
	ASSERT_TRUE(bare_reply);
	EXPECT_FALSE(cJSON_HasObjectItem(bare_reply.get(), "ctx"));
	// Synchronous replies go to the waiting caller only, never to the message callback.
	EXPECT_TRUE(received.Messages().empty());
}

TEST_F(VelinMUKey, RepliesCarryingWholeDocumentsArrive)
{
	Connect();
	constexpr size_t size = 24 << 20; // beyond Beast's default message limit of 16 MiB
	const Json request = Request((R"({"req":"big","ctx":"doc","size":)" + std::to_string(size) + "}").c_str());
	const Json reply(VelinMUKeyDoSync(handle, request.get(), 60000));
	ASSERT_TRUE(reply);
	// A length equal to the requested size shows the 24 MiB field arrived whole rather than cut at
	// a message limit.
	EXPECT_EQ(std::strlen(get_string(reply.get(), "fileData")), size);
	EXPECT_EQ(IsVelinMUKeyOk(handle), 1);
}

TEST_F(VelinMUKey, AReplyAfterTheTimeOutIsDropped)
{
	Connect();
	// The server answers after 300 ms, while the caller waits only 100 ms.
	const Json slow = Request(R"({"req":"slow","delay":300,"ctx":"late"})");
	const auto start = Clock::now();
	EXPECT_EQ(VelinMUKeyDoSync(handle, slow.get(), 100), nullptr);
	// Below 290 ms proves DoSync returned at its own limit rather than waiting for the 300 ms
	// reply.
	EXPECT_LT(Clock::now() - start, 290ms);
	// By the end of this sleep the late reply has arrived. Had it leaked, it would show as the
	// next reply's ctx or as a callback message.
	std::this_thread::sleep_for(400ms);
	const Json echo = Request(R"({"req":"echo","ctx":"next"})");
	const Json reply(VelinMUKeyDoSync(handle, echo.get(), 5000));
	EXPECT_STREQ(get_string(reply.get(), "ctx"), "next");
	EXPECT_TRUE(received.Messages().empty()) << "the late reply reached nobody";
}

TEST_F(VelinMUKey, ManyThreadsGetTheirOwnReplies)
{
	Connect();
	std::atomic<int> mismatches{0}, missing{0};
	std::vector<std::thread> threads;
	// 8 threads × 200 requests = 1600 synchronous requests on one shared handle.
	for (int t = 0; t < 8; t++)
		threads.emplace_back([&, t] {
			for (int i = 0; i < 200; i++) {
				// A ctx such as "3-17" is unique per thread and iteration, so a reply handed to
				// the wrong waiter counts as a mismatch.
				const std::string ctx = std::to_string(t) + "-" + std::to_string(i);
				Json request(cJSON_CreateObject());
				cJSON_AddStringToObject(request.get(), "req", "echo");
				cJSON_AddStringToObject(request.get(), "ctx", ctx.c_str());
				const Json reply(VelinMUKeyDoSync(handle, request.get(), 10000));
				if (!reply)
					missing++;
				else if (ctx != get_string(reply.get(), "ctx"))
					mismatches++;
			}
		});
	for (auto &thread : threads)
		thread.join();
	EXPECT_EQ(missing, 0);
	EXPECT_EQ(mismatches, 0);
	std::set<std::string> tokens;
	for (const auto &frame : server.frames())
		tokens.insert(get_string(qel::wire::parse_frame(frame).get(), "ctx"));
	// 1600 distinct ctx values on the wire means each request got a token of its own.
	EXPECT_EQ(tokens.size(), 1600u);
}

TEST_F(VelinMUKey, PushesArriveWhileARequestWaits)
{
	Connect();
	// The server sends a push first and the reply 50 ms later; the push must reach the callback
	// rather than be taken for the reply.
	const Json request = Request(R"({"req":"push","ctx":"p"})");
	const Json reply(VelinMUKeyDoSync(handle, request.get(), 5000));
	ASSERT_TRUE(reply);
	ASSERT_TRUE(received.WaitFor(1));
	EXPECT_EQ(received.Messages()[0], R"({"msg":"MsgBroadcast","title":"UKeyPush"})");
}

TEST_F(VelinMUKey, AsynchronousRepliesReachTheCallbackWithTheCallersCtx)
{
	Connect();
	const Json request = Request(R"({"req":"echo","ctx":"async-1"})");
	// DoAsync answers 1 once sent; the reply goes to the callback with the caller's ctx restored
	// in place of the token.
	EXPECT_EQ(VelinMUKeyDoAsync(handle, request.get()), 1);
	ASSERT_TRUE(received.WaitFor(1));
	EXPECT_EQ(received.Messages()[0], R"({"rep":"echo","ctx":"async-1"})");
	// A request without "req" and a null handle are both refused with 0.
	EXPECT_EQ(VelinMUKeyDoAsync(handle, Request(R"({"ctx":"no req"})").get()), 0);
	EXPECT_EQ(VelinMUKeyDoAsync(nullptr, request.get()), 0);
}

// The callback writes these fields and the test thread reads them after DoSync returns, hence the
// atomics.
struct CallbackProbe {
	VelinMUKeyContext *handle = nullptr;
	std::atomic<int> calls{0};
	std::atomic<bool> got_null{false};
	std::atomic<long long> took_ms{-1};
};

// Runs as the message callback and calls DoSync and Close on the same handle from inside it, where
// waiting for a reply would mean waiting on the delivery it is itself part of.
void SyncFromCallback(cJSON *, void *user)
{
	auto *probe = static_cast<CallbackProbe *>(user);
	const Json request = Request(R"({"req":"echo","ctx":"inner"})");
	const auto start = Clock::now();
	cJSON *reply = VelinMUKeyDoSync(probe->handle, request.get(), 5000);
	// A time far below the 5000 ms limit (the test expects under 100) shows the call refused at
	// once rather than timing out.
	probe->took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
	probe->got_null = reply == nullptr;
	cJSON_Delete(reply);
	// Closing from inside the callback answers 0 and leaves the handle open; the test closes it
	// later and gets 1.
	EXPECT_EQ(VelinMUKeyClose(probe->handle), 0);
	probe->calls++;
}

TEST_F(VelinMUKey, ARequestFromTheCallbackGetsNullInsteadOfWaitingForItself)
{
	CallbackProbe probe;
	probe.handle = VelinMUKeyConnect(Url(server.port()).c_str(), SyncFromCallback, &probe);
	ASSERT_TRUE(probe.handle);
	// The server's push fires SyncFromCallback exactly once, and the outer request must still get
	// its reply.
	const Json request = Request(R"({"req":"push","ctx":"outer"})");
	const Json reply(VelinMUKeyDoSync(probe.handle, request.get(), 5000));
	EXPECT_TRUE(reply);
	EXPECT_EQ(probe.calls, 1);
	EXPECT_TRUE(probe.got_null);
	EXPECT_LT(probe.took_ms, 100);
	EXPECT_EQ(VelinMUKeyClose(probe.handle), 1);
}

TEST_F(VelinMUKey, APeerThatClosesEndsEveryRequestAtOnce)
{
	Connect();
	const Json close = Request(R"({"req":"close","ctx":"c"})");
	const auto start = Clock::now();
	// The "close" script drops the connection. Every waiting request ends well before its 5 s
	// limit, and afterwards the handle reports not OK and refuses both sync and async sends.
	EXPECT_EQ(VelinMUKeyDoSync(handle, close.get(), 5000), nullptr);
	EXPECT_LT(Clock::now() - start, 2s);
	EXPECT_EQ(IsVelinMUKeyOk(handle), 0);
	const Json echo = Request(R"({"req":"echo","ctx":"e"})");
	EXPECT_EQ(VelinMUKeyDoSync(handle, echo.get(), 5000), nullptr);
	EXPECT_EQ(VelinMUKeyDoAsync(handle, echo.get()), 0);
}

TEST(VelinMUKeyConnect, FailsAtOnceWhereNothingListensAndOnBadUrls)
{
	boost::asio::io_context io;
	// Port 0 lets the system pick a free port. Closing the acceptor then leaves a port where
	// nothing listens, so the connect is refused quickly.
	boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
	const uint16_t port = probe.local_endpoint().port();
	probe.close(); // nothing listens there now
	const auto start = Clock::now();
	EXPECT_EQ(VelinMUKeyConnect(Url(port).c_str(), nullptr, nullptr), nullptr);
	EXPECT_LT(Clock::now() - start, 2s);
	// An empty URL, a wrong scheme, a missing host and an unbalanced IPv6 bracket all yield no
	// handle.
	for (const char *url : {"", "http://127.0.0.1:1/websocket", "ws://", "ws://[::1/x"})
		EXPECT_EQ(VelinMUKeyConnect(url, nullptr, nullptr), nullptr) << url;
	// Null arguments get null or 0 back, not a crash.
	EXPECT_EQ(VelinMUKeyConnect(nullptr, nullptr, nullptr), nullptr);
	EXPECT_EQ(VelinMUKeyClose(nullptr), 0);
	EXPECT_EQ(IsVelinMUKeyOk(nullptr), 0);
	EXPECT_EQ(VelinMUKeyDoSync(nullptr, nullptr, 10), nullptr);
}

TEST(VelinMUKeyConnect, GivesUpOnASilentPeerAfterTenSeconds)
{
	boost::asio::io_context io;
	// This acceptor completes the TCP connection but never answers the WebSocket handshake, so
	// only the client's own time-out can end the connect.
	boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
	boost::asio::ip::tcp::socket held(io);
	silent.async_accept(held, [](auto) {});
	// The 20 s run outlasts the expected ten-second give-up, so the peer stays silent for the
	// whole attempt.
	std::thread accepting([&] { io.run_for(20s); });
	const auto start = Clock::now();
	EXPECT_EQ(VelinMUKeyConnect(Url(silent.local_endpoint().port()).c_str(), nullptr, nullptr), nullptr);
	const auto waited = Clock::now() - start;
	EXPECT_GT(waited, 9s);
	EXPECT_LT(waited, 15s);
	// Stopping the context lets the thread finish without waiting out the full 20 s.
	io.stop();
	accepting.join();
}

// With the service down, a process of another local user listens on its
// port: the client says nothing to it, so neither the login nor a PIN goes
// out, unless the settings name that user as the service's account.
TEST(VelinMUKeyConnect, AListenerOfAnotherLocalUserHearsNothing)
{
	if (!qel::test::can_switch_users())
		GTEST_SKIP() << "switching users needs root";
	qel::test::ScopedEnvironment environment;
	struct Case {
		const char *service_user; // null: not set
		bool spoken_to;
	};
	// Only the "nobody" case expects the client to speak; an unset setting, an unknown account and
	// root all expect silence.
	const Case cases[] = {{nullptr, false}, {"no-such-account", false}, {"root", false}, {"nobody", true}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.service_user ? c.service_user : "(not set)");
		if (c.service_user)
			environment.set("QEL_DOCSERVICE_USER", c.service_user);
		else
			environment.unset("QEL_DOCSERVICE_USER");
		qel::test::ForeignListener fake(qel::test::other_user, 2s);
		ASSERT_NE(fake.port(), 0);
		const auto start = Clock::now();
		EXPECT_EQ(VelinMUKeyConnect(Url(fake.port()).c_str(), nullptr, nullptr), nullptr);
		const qel::test::ForeignAnswer heard = fake.received();
		EXPECT_TRUE(heard.connected);
		if (c.spoken_to) {
			// rfind with position 0 tests for a prefix: the first bytes heard must be the
			// WebSocket upgrade request.
			EXPECT_EQ(heard.bytes.rfind("GET /websocket HTTP/1.1", 0), 0u) << heard.bytes;
			continue;
		}
		// Silent cases: no bytes at all, an immediate hang-up, and a refusal within 1 s.
		EXPECT_EQ(heard.bytes, "");
		EXPECT_TRUE(heard.closed) << "the client hung up at once";
		EXPECT_LT(Clock::now() - start, 1s);
	}
}

class VelinMUKeyTls : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Two unrelated self-signed certificates; the server presents "server", and "other" serves
		// as a wrong CA or a wrong pin.
		qel::test::write_test_certificate(dir.file("server.crt"), dir.file("server.key"));
		qel::test::write_test_certificate(dir.file("other.crt"), dir.file("other.key"));
		server.emplace(qel::services::TlsFiles{dir.file("server.crt"), dir.file("server.key")});
	}
	void TearDown() override
	{
		// Unsetting both variables keeps this fixture's trust settings from reaching later tests.
		unsetenv("QEL_DOCSERVICE_CA_FILE");
		unsetenv("QEL_DOCSERVICE_PINNED_CERT");
	}
	// True only if the TLS connect succeeds and an echo comes back with its ctx restored; the
	// handle is closed in every path that opened one.
	bool Connects()
	{
		VelinMUKeyContext *handle = VelinMUKeyConnect(Url(server->port(), "wss").c_str(), nullptr, nullptr);
		if (!handle)
			return false;
		const Json request = Request(R"({"req":"echo","ctx":"tls"})");
		const Json reply(VelinMUKeyDoSync(handle, request.get(), 5000));
		VelinMUKeyClose(handle);
		return reply && std::string(get_string(reply.get(), "ctx")) == "tls";
	}

	qel::test::TempDir dir;
	std::optional<ScriptedServer> server;
};

TEST_F(VelinMUKeyTls, ThePeerIsCheckedAgainstTheAuthoritiesOrThePin)
{
	EXPECT_FALSE(Connects()) << "a self-signed certificate the system does not know";
	setenv("QEL_DOCSERVICE_CA_FILE", dir.file("server.crt").c_str(), 1);
	EXPECT_TRUE(Connects());
	setenv("QEL_DOCSERVICE_CA_FILE", dir.file("other.crt").c_str(), 1);
	EXPECT_FALSE(Connects());
	// CA_FILE still names other.crt here, so success shows that a matching pin is enough on its
	// own.
	setenv("QEL_DOCSERVICE_PINNED_CERT", dir.file("server.crt").c_str(), 1);
	EXPECT_TRUE(Connects());
	setenv("QEL_DOCSERVICE_PINNED_CERT", dir.file("other.crt").c_str(), 1);
	EXPECT_FALSE(Connects());
	// A pin file that does not exist refuses the peer instead of falling back to the CA settings.
	setenv("QEL_DOCSERVICE_PINNED_CERT", dir.file("missing.crt").c_str(), 1);
	EXPECT_FALSE(Connects());
}

} // namespace
