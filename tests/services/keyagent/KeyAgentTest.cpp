// The key agent against the hub stand-in, on software keys: no key, no
// connection; a plugged key is registered; heartbeats; the last key's removal
// and the close after it; the hub's requests; the hub's certificate checked;
// attempts ten seconds apart (on a clock of the test's own).
#include "tests/services/hub/HubStandIn.h"
#include "tests/services/support/ForeignClient.h"
#include "services/keyagent/KeyAgent.h"
#include "services/keys/SealLibrary.h"
#include "standins/tessra/Tessra.h"
#include "tests/clients/support/TestCa.h"

#include "wire/Base64.h"
#include "tests/seal/kit/KeyKit.h"
#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <regex>
#include <thread>

namespace {

using namespace qel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using keyagent::AgentOptions;
using keyagent::KeyAgent;
using keyagent::Milliseconds;
using wire::get_int;
using wire::get_string;
using test::Clock;
using test::HubMessage;

// Replies to hub requests carry no "topic", so an empty result is how ask tells a reply from the
// agent's own announcements.
std::string topic_of(const HubMessage &message)
{
	const wire::Json json = wire::parse_frame(message.text);
	const char *topic = get_string(json.get(), "topic");
	return topic ? topic : "";
}

// Keeps arrival order, so the first "register" a session sent is at index 0.
std::vector<HubMessage> with_topic(const std::vector<HubMessage> &messages, const std::string &topic)
{
	std::vector<HubMessage> found;
	for (const auto &message : messages)
		if (topic_of(message) == topic)
			found.push_back(message);
	return found;
}

// An IPv4 address of this machine that is not loopback; empty when it has none.
std::string non_loopback_address()
{
	ifaddrs *list = nullptr;
	if (getifaddrs(&list) != 0)
		return {};
	std::string found;
	// Stops at the first match, skipping entries without an address, non-IPv4, loopback and
	// interfaces that are down.
	for (const ifaddrs *entry = list; entry && found.empty(); entry = entry->ifa_next) {
		if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
			!(entry->ifa_flags & IFF_UP))
			continue;
		char text[INET_ADDRSTRLEN];
		if (inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr, text, sizeof text))
			found = text;
	}
	freeifaddrs(list);
	return found;
}

class KeyAgentTest : public ::testing::Test
{
protected:
	// Only ca issues the hub's certificate, so other_ca serves as an authority the hub's
	// certificate does not chain to. The key is provisioned unplugged so each test chooses when
	// the agent sees it, and the event log goes into the temp directory where tests search it.
	KeyAgentTest() : ca(dir.path().string(), "hub"), other_ca(dir.path().string(), "other")
	{
		const auto pair = ca.IssueServer("hub");
		hub = std::make_unique<test::HubStandIn>(pair.certFile, pair.keyFile);
		qel::kit::KeySetup setup;
		setup.serial = "K0001";
		setup.plugged = false;
		key = store.Provision(world, setup);
		environment.set("QEL_EVENT_LOG_FILE", dir.file("events.log"));
	}

	// The runner must be joined before members are destroyed, because destroying a joinable
	// std::thread terminates the program; the agent then goes before the library.
	~KeyAgentTest() override
	{
		stop_agent();
		library.reset();
	}

	void configure(const std::string &url, int heartbeat, const std::string &ca_file)
	{
		// The JSON is built by concatenation without escaping, so url and ca_file must hold no
		// quotes or backslashes.
		test::write_file(dir.file("qelUKeyService.cfg"),
			"{\"url\": \"" + url + "\", \"heartbeat\": " + std::to_string(heartbeat) + ", \"ca\": \"" + ca_file +
				"\"}");
	}

	AgentOptions options(Milliseconds poll = 200ms)
	{
		AgentOptions options;
		options.configuration = dir.file("qelUKeyService.cfg");
		options.seal_image_dir = dir.path() / "seals";
		options.open_link_dir = dir.path() / "links";
		options.poll = poll;
		options.key_wait = {10ms, 200ms};
		return options;
	}

	void start_library()
	{
		library = std::make_unique<services::SealLibrary>(keys);
		// A failed ASSERT here returns only from this helper; the calling test goes on.
		ASSERT_TRUE(library->ready());
	}

	// The agent stepping on a thread of its own with the real clock.
	void run_agent(AgentOptions agent_options)
	{
		agent = std::make_unique<KeyAgent>(keys, std::move(agent_options));
		// Steps as fast as step() returns; stop is atomic because the test thread sets it while
		// this thread reads it.
		runner = std::thread([this] {
			while (!stop)
				agent->step();
		});
	}

	// stop stays true afterwards; a test that runs a new agent must set it back to false first, or
	// the new runner exits at once.
	void stop_agent()
	{
		stop = true;
		if (runner.joinable())
			runner.join();
		agent.reset();
	}

	bool plug_and_wait()
	{
		store.Plug(key);
		// Any "register" recorded so far counts, including one from an earlier session.
		return hub->wait_until([&] { return !with_topic(hub->messages(), "register").empty(); });
	}

	// The reply to a request the hub sends.
	wire::Json ask(const std::string &request)
	{
		// Only messages arriving after the request are searched, and the first with no topic is
		// taken as its reply; null comes back when no session is open or nothing came within
		// wait_until's default 15 s.
		const size_t before = hub->messages().size();
		if (!hub->send(request) || !hub->wait_until([&] {
				const auto messages = hub->messages();
				for (size_t i = before; i < messages.size(); i++)
					if (topic_of(messages[i]).empty())
						return true;
				return false;
			}))
			return nullptr;
		const auto messages = hub->messages();
		for (size_t i = before; i < messages.size(); i++)
			if (topic_of(messages[i]).empty())
				return wire::parse_frame(messages[i].text);
		return nullptr;
	}

	test::TempDir dir;
	test::ScopedEnvironment environment;
	qel::kit::SealWorld world;
	qel::kit::KeyStore store;
	std::string key;
	test::TestCa ca, other_ca;
	std::unique_ptr<test::HubStandIn> hub;
	services::KeyTable keys{keyagent::key_topic_text};
	std::unique_ptr<services::SealLibrary> library;
	std::unique_ptr<KeyAgent> agent;
	std::thread runner;
	std::atomic<bool> stop{false};
};

TEST_F(KeyAgentTest, NoKeyNoConnectionThenAPluggedKeyIsRegistered)
{
	configure(hub->url(), 30, ca.CaFile());
	start_library();
	run_agent(options());
	// Two seconds with no key plugged must pass without any session.
	std::this_thread::sleep_for(2s);
	EXPECT_EQ(hub->sessions(), 0) << "no key, no connection";

	ASSERT_TRUE(plug_and_wait());
	EXPECT_EQ(hub->sessions(), 1);
	const auto registers = with_topic(hub->messages(), "register");
	const wire::Json message = wire::parse_frame(registers.at(0).text);
	EXPECT_STREQ(get_string(message.get(), "sn"), "K0001");
	EXPECT_STREQ(get_string(message.get(), "source"), "qel");
	// A second wait shows the key is registered once per session, not on every step.
	std::this_thread::sleep_for(1s);
	EXPECT_EQ(with_topic(hub->messages(), "register").size(), 1u) << "announced once";
	EXPECT_EQ(hub->sessions(), 1);
}

TEST_F(KeyAgentTest, HeartbeatOneGivesABeatEveryOneToTwoSeconds)
{
	configure(hub->url(), 1, ca.CaFile());
	start_library();
	// A one-second poll with a one-second heartbeat; at least four beats give three gaps, each
	// expected between 900 and 2100 ms.
	run_agent(options(1000ms));
	ASSERT_TRUE(plug_and_wait());
	ASSERT_TRUE(hub->wait_until([&] { return with_topic(hub->messages(), "heart").size() >= 4; }, 15s));
	const auto beats = with_topic(hub->messages(), "heart");
	for (size_t i = 1; i < beats.size(); i++) {
		const auto gap = std::chrono::duration_cast<Milliseconds>(beats[i].when - beats[i - 1].when);
		EXPECT_GE(gap, 900ms) << i;
		EXPECT_LE(gap, 2100ms) << i;
	}
	const wire::Json beat = wire::parse_frame(beats.back().text);
	// The UTC field must be "D:", fourteen digits and a lowercase "z".
	EXPECT_TRUE(std::regex_match(std::string(get_string(beat.get(), "UTC")), std::regex("D:[0-9]{14}z")));
}

TEST_F(KeyAgentTest, TheLastKeysRemovalSendsDestroyAndClosesFiveToSevenSecondsLater)
{
	configure(hub->url(), 30, ca.CaFile());
	start_library();
	run_agent(options(1000ms));
	ASSERT_TRUE(plug_and_wait());
	store.Pull(key);
	ASSERT_TRUE(hub->wait_until([&] { return !with_topic(hub->messages(), "destroy").empty(); }));
	const auto destroyed = with_topic(hub->messages(), "destroy").at(0);
	EXPECT_STREQ(get_string(wire::parse_frame(destroyed.text).get(), "sn"), "K0001");
	ASSERT_TRUE(hub->wait_until([&] { return !hub->closes().empty(); }, 10s));
	// The delay is measured from the arrival of "destroy" to the hub seeing the close, and must
	// fall between 4.9 and 7 s.
	const auto after = std::chrono::duration_cast<Milliseconds>(hub->closes().at(0) - destroyed.when);
	EXPECT_GE(after, 4900ms);
	EXPECT_LE(after, 7000ms);
	// With no key left, another 1.5 s must pass without a new session.
	std::this_thread::sleep_for(1500ms);
	EXPECT_EQ(hub->sessions(), 1) << "no key, no new connection";
}

TEST_F(KeyAgentTest, TheHubsRequestsAreAnsweredWithTheSealServicesCommands)
{
	configure(hub->url(), 30, ca.CaFile());
	start_library();
	run_agent(options());
	ASSERT_TRUE(plug_and_wait());

	// Each refused request gets an error text ending in a newline and no "ctx" in the reply, even
	// when the request carried one.
	const struct {
		const char *request;
		const char *error;
	} refused[] = {
		{R"({"cmd":"ws_TransFile","file":"a.pdf","ctx":"t"})", "unknown cmd or paras...\n"},
		{R"({"cmd":"ws_SignOnHash","sn":"K0001"})", "unknown cmd or paras...\n"},
		{"not json", "request need json format...\n"},
	};
	for (const auto &c : refused) {
		const wire::Json reply = ask(c.request);
		ASSERT_TRUE(reply) << c.request;
		EXPECT_STREQ(get_string(reply.get(), "error"), c.error) << c.request;
		EXPECT_FALSE(cJSON_HasObjectItem(reply.get(), "ctx")) << c.request;
	}

	// A 32-byte digest of 0x42 bytes, sent base64-encoded; the returned signature must verify
	// against the same bytes.
	const std::vector<unsigned char> digest(32, 0x42);
	const std::string hash = wire::base64_encode(digest.data(), digest.size());
	const wire::Json signed_ = ask(R"({"cmd":"ws_SignOnHash","ctx":"s","sn":"K0001","pin":")" +
		std::string(qel::kit::kKeyPin) + R"(","hash":")" + hash + "\"}");
	ASSERT_TRUE(signed_);
	EXPECT_STREQ(get_string(signed_.get(), "ctx"), "s");
	EXPECT_STREQ(get_string(signed_.get(), "cmd"), "ws_SignOnHash");
	EXPECT_EQ(get_int(signed_.get(), "code"), 1);
	const auto signature = wire::base64_decode(get_string(signed_.get(), "signature"));
	ASSERT_TRUE(signature && !signature->empty());
	EXPECT_EQ(qel::tessra::VerifySignFromHash(reinterpret_cast<const char *>(signature->data()),
				  static_cast<int>(signature->size()), digest.data(), 32, 1),
		1);
	// Every frame the hub saw, requests and replies alike, is checked; the PIN was in the request
	// text the hub sent, not in what it received.
	for (const auto &message : hub->messages())
		EXPECT_EQ(message.text.find(qel::kit::kKeyPin), std::string::npos) << "the PIN goes nowhere";
}

// A PDF with one signature "Fake1", made by the document core over a
// software signer.
void write_signed_pdf(const fs::path &file, const fs::path &seal_picture)
{
	const auto pdf = test::make_pdf(1);
	test::write_file(file.string(), std::string(pdf.begin(), pdf.end()));
	test::FakeSigner signer;
	signer_params params = signer.params();
	core_session *session = dllVelinMInit();
	dllVelinMOpen(session, file.c_str());
	dllVelinMSignDo(session, "SM2SM3-QEL", &params, nullptr, 1, velinm_rect{100, 100, 200, 200}, "Fake1",
		seal_picture.c_str());
	dllVelinMSave(session, file.c_str());
	dllVelinMExit(&session);
}

// The hub names files by path as a page does; it reaches the user's document
// folders only, unless the configuration lists others.
TEST_F(KeyAgentTest, TheHubReachesOnlyTheAllowedRoots)
{
	// HOME points at a directory holding Documents; "other" lies outside it and serves as the
	// folder that is not allowed by default.
	const fs::path home = dir.path() / "home", documents = home / "Documents", other = dir.path() / "other";
	fs::create_directories(documents);
	fs::create_directories(other);
	fs::create_directory(dir.path() / "links");
	fs::permissions(dir.path() / "links", fs::perms::owner_all);
	test::write_png(dir.file("seal.png"), 60, 60, {200, 20, 20});
	for (const fs::path &folder : {documents, other})
		write_signed_pdf(folder / "doc.pdf", dir.path() / "seal.png");
	environment.set("HOME", home.string());
	environment.unset("XDG_CONFIG_HOME");
	// Answers 1 when the agent read the named signature, 0 when it refused the file, and -1 when
	// no reply or no code came.
	const auto signature_code = [&](const fs::path &file) {
		const wire::Json reply =
			ask(R"({"cmd":"ws_GetSignature","ctx":"g","file":")" + file.string() + R"(","sname":"Fake1"})");
		return reply ? get_int(reply.get(), "code").value_or(-1) : -1;
	};
	// Left without its closing brace so "allowedRoots" can be appended in the second half.
	const std::string cfg = "{\"url\": \"" + hub->url() + "\", \"ca\": \"" + ca.CaFile() + "\"";

	test::write_file(dir.file("qelUKeyService.cfg"), cfg + "}");
	start_library();
	run_agent(options());
	ASSERT_TRUE(plug_and_wait());
	EXPECT_EQ(signature_code(documents / "doc.pdf"), 1);
	EXPECT_EQ(signature_code(other / "doc.pdf"), 0);

	// Read again before the next connection, which a new agent makes once
	// the key comes again.
	stop_agent();
	// Reset so the new runner loops; pulling the key ends the session so the next plug makes a new
	// one that reads the rewritten configuration.
	stop = false;
	store.Pull(key);
	const int sessions = hub->sessions();
	test::write_file(dir.file("qelUKeyService.cfg"), cfg + ", \"allowedRoots\": [\"other\"]}");
	run_agent(options());
	store.Plug(key);
	// Waiting on the session count rather than on "register", since the first session's register
	// is still among the recorded messages.
	ASSERT_TRUE(hub->wait_until([&] { return hub->sessions() > sessions; }));
	EXPECT_EQ(signature_code(other / "doc.pdf"), 1);
	EXPECT_EQ(signature_code(documents / "doc.pdf"), 0) << "a list replaces the default";
}

TEST_F(KeyAgentTest, AHubWhoseCertificateComesFromAnUnknownAuthorityGetsNoSession)
{
	// The second pass configures no authority at all; both must refuse the hub. Each pass drops
	// the agent and library and pulls the key so the next starts afresh.
	for (const std::string &trusted : {other_ca.CaFile(), std::string()}) {
		SCOPED_TRACE(trusted);
		configure(hub->url(), 30, trusted);
		start_library();
		run_agent(options());
		store.Plug(key);
		std::this_thread::sleep_for(3s);
		EXPECT_EQ(hub->sessions(), 0);
		stop_agent();
		library.reset();
		store.Pull(key);
		stop = false;
	}
}

// The agent stepped by the test on a clock the test sets.
class SteppedAgent
{
public:
	SteppedAgent(services::KeyTable &keys, AgentOptions options)
	{
		// The agent reads time from now, which only the test moves; this is captured, so the agent
		// must not outlive this object.
		options.now = [this] { return now.load(); };
		options.poll = 20ms;
		agent = std::make_unique<KeyAgent>(keys, std::move(options));
	}

	// Steps at the time until done() holds (up to five real seconds).
	bool step_at(Milliseconds time, const std::function<bool()> &done)
	{
		// The do-while steps at least once even when done() already holds.
		now = time;
		const auto end = Clock::now() + 5s;
		do
			agent->step();
		while (!done() && Clock::now() < end);
		return done();
	}
	// A few steps at the time.
	void steps_at(Milliseconds time)
	{
		now = time;
		for (int i = 0; i < 10; i++)
			agent->step();
	}

	// Tests count their times as offsets from this starting value.
	std::atomic<Milliseconds> now{Milliseconds(1000000)};
	std::unique_ptr<KeyAgent> agent;
};

TEST_F(KeyAgentTest, AttemptsAreTenSecondsApartWhereverTheConnectionEnds)
{
	// The hub closes each session as soon as it opens and the dropping listener closes each TCP
	// connection at once, so both cases end a connection right after it began.
	test::SilentListener dropping(true);
	hub->close_new_sessions(true);
	const struct {
		std::string url;
		std::function<int()> attempts;
	} hubs[] = {
		{hub->url(), [&] { return hub->sessions(); }},
		{"wss://127.0.0.1:" + std::to_string(dropping.port()) + "/ws", [&] { return dropping.accepted(); }},
	};
	start_library();
	for (const auto &c : hubs) {
		SCOPED_TRACE(c.url);
		configure(c.url, 30, ca.CaFile());
		// A new agent learns of the key from its plug event.
		store.Plug(key);
		// The hub's condition variable is not notified when keys changes, so this waits by polling
		// every 50 ms.
		ASSERT_TRUE(hub->wait_until([&] { return keys.count() == 1; }));
		SteppedAgent stepped(keys, options());
		const Milliseconds start = stepped.now;
		// The first attempt comes at start; steps at +5 s and at exactly +10 s make none, one at
		// +10.001 s makes the second, so attempts are more than 10000 ms apart; +15 s adds none.
		ASSERT_TRUE(stepped.step_at(start, [&] { return c.attempts() == 1; }));
		stepped.steps_at(start + 5000ms);
		stepped.steps_at(start + 10000ms);
		EXPECT_EQ(c.attempts(), 1);
		EXPECT_TRUE(stepped.step_at(start + 10001ms, [&] { return c.attempts() == 2; }));
		stepped.steps_at(start + 15000ms);
		EXPECT_EQ(c.attempts(), 2);
		// The key is pulled before the next case so it starts with no key known.
		store.Pull(key);
		ASSERT_TRUE(hub->wait_until([&] { return keys.count() == 0; }));
	}
}

TEST_F(KeyAgentTest, AnAttemptStillConnectingIsNotJoinedByASecond)
{
	test::SilentListener silent;
	configure("wss://127.0.0.1:" + std::to_string(silent.port()) + "/ws", 30, ca.CaFile());
	start_library();
	store.Plug(key);
	SteppedAgent stepped(keys, options());
	const Milliseconds start = stepped.now;
	// The listener never answers, so the first connection is still in its handshake when later
	// steps run; past both +10.001 s and +30 s it must stay the only one.
	ASSERT_TRUE(stepped.step_at(start, [&] { return silent.accepted() == 1; }));
	stepped.steps_at(start + 10001ms);
	stepped.steps_at(start + 30000ms);
	EXPECT_EQ(silent.accepted(), 1);
}

// The hub's requests carry PINs: a plain URL is used only for a hub on
// loopback; one naming another address is never connected to.
TEST_F(KeyAgentTest, APlainHubUrlIsRefusedUnlessTheHubIsOnLoopback)
{
	const std::string outside = non_loopback_address();
	if (outside.empty())
		GTEST_SKIP() << "no address outside loopback to listen on";
	// Neither listener drops, so an accepted connection stays open for the whole case.
	test::SilentListener on_loopback(false), elsewhere(false, outside);
	const struct {
		std::string url;
		const test::SilentListener &listener;
		bool attempted;
	} cases[] = {
		{"ws://127.0.0.1:" + std::to_string(on_loopback.port()) + "/ws", on_loopback, true},
		{"ws://localhost:" + std::to_string(on_loopback.port()) + "/ws", on_loopback, true},
		{"ws://" + outside + ":" + std::to_string(elsewhere.port()) + "/ws", elsewhere, false},
	};
	start_library();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.url);
		// An empty authority file; these URLs are plain ws, so the certificate plays no part.
		configure(c.url, 30, "");
		const int before = c.listener.accepted();
		// A new agent learns of the key from its plug event.
		store.Plug(key);
		ASSERT_TRUE(hub->wait_until([&] { return keys.count() == 1; }));
		SteppedAgent stepped(keys, options());
		if (c.attempted)
			stepped.step_at(stepped.now, [&] { return c.listener.accepted() > before; });
		else
			stepped.steps_at(stepped.now);
		EXPECT_EQ(c.listener.accepted() - before, c.attempted ? 1 : 0);
		const bool reported =
			test::read_file_if_any(dir.file("events.log")).find("must be wss://") != std::string::npos;
		EXPECT_EQ(reported, !c.attempted);
		store.Pull(key);
		ASSERT_TRUE(hub->wait_until([&] { return keys.count() == 0; }));
	}
}

// A process of another local user listening where a hub on loopback should
// be hears nothing, not even the handshake, so it gets no key list and no
// request to answer with PINs; unless "hubUser" names that user. That holds
// on [::1] as on 127.0.0.1 (a URL of "localhost" may lead to either).
TEST_F(KeyAgentTest, AHubListenerOfAnotherLocalUserHearsNothing)
{
	if (!test::can_switch_users())
		GTEST_SKIP() << "switching users needs root";
	const struct {
		const char *listen, *host;
		const char *hub_user; // null: not set
		bool spoken_to;
	} cases[] = {
		{"127.0.0.1", "127.0.0.1", nullptr, false},
		{"::1", "[::1]", nullptr, false},
		{"127.0.0.1", "127.0.0.1", "root", false},
		{"127.0.0.1", "127.0.0.1", "no-such-account", false},
		{"127.0.0.1", "127.0.0.1", "nobody", true},
	};
	start_library();
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.host) + " " + (c.hub_user ? c.hub_user : "(not set)"));
		// A listener owned by test::other_user; naming root or an unknown account in hubUser still
		// gets nothing, and only the case naming "nobody" expects the handshake.
		test::ForeignListener fake(test::other_user, 2s, c.listen);
		ASSERT_NE(fake.port(), 0);
		std::string config = std::string(R"({"url": "ws://)") + c.host + ":" + std::to_string(fake.port()) + R"(/ws")";
		if (c.hub_user)
			config += std::string(R"(, "hubUser": ")") + c.hub_user + "\"";
		test::write_file(dir.file("qelUKeyService.cfg"), config + "}");
		store.Plug(key);
		ASSERT_TRUE(hub->wait_until([&] { return keys.count() == 1; }));
		SteppedAgent stepped(keys, options());
		stepped.steps_at(stepped.now);
		const test::ForeignAnswer heard = fake.received();
		EXPECT_TRUE(heard.connected);
		if (c.spoken_to)
			EXPECT_EQ(heard.bytes.rfind("GET /ws HTTP/1.1", 0), 0u) << heard.bytes;
		else {
			EXPECT_EQ(heard.bytes, "");
			EXPECT_TRUE(heard.closed) << "the agent hung up at once";
			EXPECT_NE(test::read_file_if_any(dir.file("events.log")).find("held by a process of another user"),
				std::string::npos);
		}
		store.Pull(key);
		ASSERT_TRUE(hub->wait_until([&] { return keys.count() == 0; }));
	}
}

TEST_F(KeyAgentTest, AConfigurationLongerThanTheLimitIsReportedInTheEventLog)
{
	test::write_file(dir.file("qelUKeyService.cfg"), "{\"url\": \"" + hub->url() + "\"" + std::string(1000, ' ') + "}");
	start_library();
	store.Plug(key);
	SteppedAgent stepped(keys, options());
	stepped.steps_at(stepped.now);
	EXPECT_NE(test::read_file_if_any(dir.file("events.log")).find("longer than 1000 bytes"), std::string::npos);
	EXPECT_EQ(hub->sessions(), 0) << "the defaults stay";
}

TEST(AgentSettings, ReadFromTheConfigurationFile)
{
	test::TempDir dir;
	const std::string file = dir.file("qelUKeyService.cfg");
	// One settings object is reused across all cases, so values carry over: the heartbeat of 5
	// survives "{}" and a heartbeat of 0, while url and ca return to their defaults whenever a
	// file omits them. A relative "ca" is resolved against the configuration file's folder.
	keyagent::AgentSettings settings;
	const struct {
		std::optional<std::string> text; // none: no file
		std::string url;
		int heartbeat;
		std::string ca;
		bool reported;
	} cases[] = {
		{std::nullopt, keyagent::default_hub_url, 30, "", false},
		{"not json", keyagent::default_hub_url, 30, "", false},
		{"{\"url\":\"wss://hub.example:9000/x\",\r\n\"heartbeat\":5,\"ca\":\"hub-ca.pem\"}", "wss://hub.example:9000/x",
			5, dir.file("hub-ca.pem"), false},
		// A heartbeat read once stays; the URL and authorities start again.
		{"{}", keyagent::default_hub_url, 5, "", false},
		{"{\"heartbeat\":0,\"ca\":\"/etc/hub.pem\"}", keyagent::default_hub_url, 5, "/etc/hub.pem", false},
		{"{\"url\":\"wss://a/b\"" + std::string(1000 - 19, ' ') + "}", "wss://a/b", 5, "", false},
		{"{\"url\":\"wss://a/b\"" + std::string(1001 - 19, ' ') + "}", keyagent::default_hub_url, 5, "", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text.value_or("(no file)"));
		std::filesystem::remove(file);
		if (c.text)
			test::write_file(file, *c.text);
		// An empty string means the file was read without a problem to report, or was absent or
		// not JSON.
		const std::string problem = keyagent::read_agent_settings(file, settings);
		EXPECT_EQ(settings.url, c.url);
		EXPECT_EQ(settings.heartbeat, c.heartbeat);
		EXPECT_EQ(settings.ca_file.string(), c.ca);
		EXPECT_EQ(!problem.empty(), c.reported) << problem;
	}
}

} // namespace
