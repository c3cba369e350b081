// Pages and hubs trying to lock a key: wrong PINs for one software key from
// several connections of the document service (in the test process) and of
// the PDF seal service (its program, a process of its own) at once. The two
// processes share the key's PIN guard: the key never goes below the tries
// the services keep, however often it is plugged in again; the person's
// right PIN works after a pause, from another page, or typed into the PIN
// prompt of this machine's signing program once the key is plugged in
// again. Each state has a reply of its own.
#include "tests/clients/support/TestCa.h"
#include "tests/services/docservice/RunningService.h"
#include "tests/services/support/ServiceKeyKit.h"
#include "tests/services/support/ServiceProgramRig.h"
#include "tests/services/support/WsTestClient.h"
#include "tests/support/child_process.h"
#include "services/keys/SealLibrary.h"

#include "wire/Json.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <csignal>
#include <thread>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using wire::Json;
namespace fs = std::filesystem;

uint16_t free_port()
{
	boost::asio::io_context io;
	boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
	return probe.local_endpoint().port();
}

int number(const Json &reply, const char *key)
{
	return wire::get_int(reply.get(), key).value_or(-1);
}

class TwoServices : public ::testing::Test
{
protected:
	TwoServices() : rig(QEL_SEALSERVICE_PROGRAM, "qelServiceWS"), ca(rig.folder().string(), "service")
	{
		test::ServiceKeySpec spec;
		spec.serial = "K0001";
		keys.Add(spec);
		// Both processes: one runtime folder (the rig's), the software key,
		// pauses of a second.
		rig.environment.set("QEL_SKF_LIBRARY_DIR", QEL_SOFTKEY_LIBRARY_DIR);
		rig.environment.set("QEL_PIN_PAUSE_SECONDS", "1");
		fs::create_directories(rig.folder() / "ca");
		for (const auto &root : fs::directory_iterator(keys.world.TrustFolder()))
			fs::copy_file(root.path(), rig.folder() / "ca" / root.path().filename());
		const auto pair = ca.IssueServer("qel");
		chmod(pair.keyFile.c_str(), 0600);
		tls = test::client_tls(ca.CaFile());
		seal_port = free_port();
		test::write_file((rig.folder() / "qelServiceWS.json").string(),
			"{\"port\": " + std::to_string(seal_port) + "}");
	}

	void SetUp() override
	{
		docservice.emplace(test::service_settings(dir));
		library.emplace(docservice->keys());
		ASSERT_TRUE(library->ready());
		seal_service.emplace(std::vector<std::string>{rig.program().string(), "--debug"});
		ASSERT_TRUE(seal_service->wait_for_output("qelServiceWS started on port", 30s)) << seal_service->output();
		// The service logs every request: read it all, or a full pipe stops it.
		drainer = std::thread([this] {
			while (!draining_ends)
				seal_service->wait_for_output([this](const std::string &) { return draining_ends.load(); }, 200ms);
		});
	}

	void TearDown() override
	{
		draining_ends = true;
		if (drainer.joinable())
			drainer.join();
		if (seal_service)
			seal_service->kill(SIGKILL);
	}

	// The services' own pages.
	std::string document_page() const { return "http://127.0.0.1:" + std::to_string(docservice->port()); }
	std::string seal_page() const { return "https://127.0.0.1:" + std::to_string(seal_port); }

	// ws_GetUKey from a new connection of either service: a program of this
	// user (no origin) or a page.
	Json from_document_service(const std::string &pin, const std::optional<std::string> &origin = std::nullopt,
		const std::string &more = "")
	{
		test::WsTestClient client(docservice->port(), origin);
		return client.request(R"({"req":"ws_GetUKey","sn":"K0001","pin":")" + pin + "\"" + more + "}");
	}
	Json from_seal_service(const std::string &pin, const std::optional<std::string> &origin = std::nullopt)
	{
		test::WsTestClient client(seal_port, origin, tls.get());
		return client.request(R"({"cmd":"ws_GetUKey","sn":"K0001","pin":")" + pin + R"("})");
	}
	// What the signing program's PIN prompt sends.
	Json from_pin_prompt(const std::string &pin)
	{
		return from_document_service(pin, std::nullopt, R"(,"pinPrompt":1)");
	}

	// Wrong PINs from four connections of each service at once, for a
	// while: pages of both, and a program of this user on each.
	void attack(std::chrono::milliseconds length)
	{
		std::atomic<int> sent{0};
		std::vector<std::thread> pages;
		const auto end = std::chrono::steady_clock::now() + length;
		for (int page = 0; page < 8; ++page)
			pages.emplace_back([&, page] {
				const bool seal = page % 2 == 1;
				std::optional<std::string> origin;
				if (page >= 2)
					origin = seal ? seal_page() : document_page();
				test::WsTestClient client(seal ? seal_port : docservice->port(), origin, seal ? tls.get() : nullptr);
				for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
					const std::string pin = '9' + std::to_string(page * 1000 + i) + "0000";
					client.request(seal ? R"({"cmd":"ws_GetUKey","sn":"K0001","pin":")" + pin + R"("})"
										: R"({"req":"ws_GetUKey","sn":"K0001","pin":")" + pin + R"("})");
					++sent;
				}
			});
		for (auto &page : pages)
			page.join();
		EXPECT_GT(sent.load(), 50) << "the attack ran";
	}

	// The key pulled and plugged again, seen by the document service.
	void plug_again()
	{
		keys.Pull("K0001");
		ASSERT_TRUE(wait_until([&] { return !docservice->keys().find("K0001"); }));
		keys.Plug("K0001");
		ASSERT_TRUE(wait_until([&] { return docservice->keys().find("K0001").has_value(); }));
	}

	bool wait_until(const std::function<bool()> &done)
	{
		const auto end = std::chrono::steady_clock::now() + 10s;
		while (!done() && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(10ms);
		return done();
	}

	test::ServiceKeyKit keys;
	test::ServiceProgramRig rig;
	test::TestCa ca;
	std::unique_ptr<boost::asio::ssl::context> tls;
	uint16_t seal_port = 0;
	test::TempDir dir;
	std::optional<test::RunningService> docservice;
	std::optional<services::SealLibrary> library;
	std::optional<test::ChildProcess> seal_service;
	std::atomic<bool> draining_ends{false};
	std::thread drainer;
};

TEST_F(TwoServices, WrongPinsFromBothServicesNeverTakeTheKeyBelowTheTriesKept)
{
	// The person pulls and plugs the key again and again, as told to.
	for (int cycle = 0; cycle < 3; ++cycle) {
		attack(2s);
		EXPECT_EQ(keys.RetriesLeft("K0001"), 3) << "down to the three kept, cycle " << cycle;
		plug_again();
	}

	// Pages and programs that are not the PIN prompt meet a key the
	// services hold, also once it was plugged in again: each says so, and
	// why, in words a page can show.
	for (const Json &held :
		{from_document_service(qel::kit::kKeyPin, document_page()), from_seal_service(qel::kit::kKeyPin, seal_page()),
			from_document_service(qel::kit::kKeyPin), from_seal_service(qel::kit::kKeyPin)}) {
		EXPECT_EQ(number(held, "code"), 0);
		EXPECT_EQ(number(held, "pinHeld"), 1);
		EXPECT_EQ(number(held, "pinPromptOnly"), 1);
		EXPECT_EQ(number(held, "retries"), 3);
		EXPECT_NE(wire::get_string(held.get(), "msg"), nullptr);
		EXPECT_FALSE(cJSON_HasObjectItem(held.get(), "errCode")) << "not a wrong PIN";
	}
	EXPECT_EQ(keys.RetriesLeft("K0001"), 3);

	// The PIN prompt of the signing program: the key takes the person's PIN.
	const Json opened = from_pin_prompt(qel::kit::kKeyPin);
	EXPECT_EQ(number(opened, "code"), 1);
	EXPECT_EQ(keys.RetriesLeft("K0001"), 10);
	EXPECT_EQ(number(from_seal_service(qel::kit::kKeyPin, seal_page()), "code"), 1);
}

TEST_F(TwoServices, EachStateOfTheKeyHasItsOwnReplyAndThePausePasses)
{
	// A wrong PIN, with the tries left, from either service.
	const Json wrong = from_document_service("00000000");
	EXPECT_EQ(number(wrong, "code"), 0);
	EXPECT_EQ(number(wrong, "errCode"), 0x0A000024);
	EXPECT_EQ(number(wrong, "retries"), 9);
	EXPECT_EQ(number(from_seal_service("00000001"), "retries"), 8);
	EXPECT_EQ(number(from_document_service("00000002"), "retries"), 7);

	// Paused, in the other process too: "pinWait", and the key left alone.
	const Json paused = from_seal_service(qel::kit::kKeyPin);
	EXPECT_EQ(number(paused, "code"), 0);
	EXPECT_EQ(number(paused, "pinWait"), 1);
	EXPECT_FALSE(cJSON_HasObjectItem(paused.get(), "errCode"));
	EXPECT_EQ(wire::get_string(paused.get(), "sn"), std::string("K0001")) << "not an absent key";
	EXPECT_EQ(keys.RetriesLeft("K0001"), 7);

	// The pause is the programs' alone: a page goes on, and its wrong PINs
	// are its own.
	EXPECT_EQ(number(from_document_service("00000003", document_page()), "retries"), 6);
	EXPECT_EQ(number(from_seal_service(qel::kit::kKeyPin, seal_page()), "code"), 1);
	EXPECT_EQ(keys.RetriesLeft("K0001"), 10);
	EXPECT_EQ(number(from_document_service(qel::kit::kKeyPin), "pinWait"), 1) << "the programs' pause runs on";

	// The pause passes: the person's right PIN works.
	std::this_thread::sleep_for(1100ms);
	EXPECT_EQ(number(from_document_service(qel::kit::kKeyPin), "code"), 1);
	EXPECT_EQ(keys.RetriesLeft("K0001"), 10);

	// An absent key: "code" 0 and nothing more, as ever.
	test::WsTestClient client(docservice->port());
	const Json absent = client.request(R"({"req":"ws_GetUKey","sn":"K0009","pin":"12345678"})");
	EXPECT_EQ(wire::print_json(absent.get(), false), R"({"rep":"ws_GetUKey","code":0})");

	// A key whose tries were spent elsewhere: locked, and no PIN goes to it.
	keys.SpendTries("K0001", 10);
	for (const Json &locked : {from_document_service(qel::kit::kKeyPin), from_seal_service(qel::kit::kKeyPin)}) {
		EXPECT_EQ(number(locked, "code"), 0);
		EXPECT_EQ(number(locked, "errCode"), 0x0A000025);
		EXPECT_EQ(number(locked, "retries"), 0);
	}
}

} // namespace
