// Requests and crowds that once froze or exhausted the service, each sent as
// an attacker would, while a bystander's heartbeat must still be answered
// within a second: a ws_Sign naming 64 absent keys and ten ws_ListUKey at
// once (key waits run on the loop's timer, with one deadline per request),
// a huge text image, unfinished huge frames (of many pages, or of one), a
// page's 64 heavy requests ahead of another page's small one, and 1,100
// connections that never send a byte.
#include "DocumentClient.h"
#include "RunningService.h"
#include "tests/services/support/QuietListener.h"
#include "tests/services/support/UnfinishedFrame.h"
#include "tests/services/support/WsTestClient.h"

#include "tests/support/pdf_fixture.h"
#include "platform/files/unique_fd.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using test::code_of;
using test::string_of;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start)
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// How long a fresh connection waits for its heartbeat's reply; a day when
// it gets none.
std::chrono::milliseconds HeartbeatTime(uint16_t port)
{
	const auto start = Clock::now();
	test::WsTestClient bystander(port);
	const auto reply = bystander.request(R"({"req":"ws_Heart"})");
	if (string_of(reply, "rep") != "ws_Heart")
		return 24h;
	return Since(start);
}

class LoadLimits : public ::testing::Test
{
protected:
	test::TempDir dir;
	docservice::DocServiceSettings settings = test::service_settings(dir);
};

TEST_F(LoadLimits, KeyWaitsOfOneRequestShareOneDeadlineAndHoldNoOtherConnection)
{
	const auto pdf = dir.path() / "a.pdf";
	const auto bytes = test::make_pdf(1);
	std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
	test::RunningService service(settings);
	test::DocumentClient signer(service.port());
	const std::string id = signer.open(pdf.string());
	ASSERT_FALSE(id.empty());

	std::string list;
	for (int i = 0; i < 64; i++)
		list += std::string(i ? "," : "") + R"({"sn":"ABSENT)" + std::to_string(i) +
			R"(","pin":"111111","page":1,"rc":[100,100,200,200],"sname":"s)" + std::to_string(i) + R"("})";
	const auto start = Clock::now();
	signer.send(R"({"req":"ws_Sign","fileId":")" + id + R"(","list":[)" + list + "]}");
	signer.send(R"({"req":"ws_Heart"})");
	std::vector<std::unique_ptr<test::WsTestClient>> listers;
	for (int i = 0; i < 10; i++) {
		listers.push_back(std::make_unique<test::WsTestClient>(service.port()));
		listers.back()->send(R"({"req":"ws_ListUKey"})");
	}

	EXPECT_LT(HeartbeatTime(service.port()), 1s) << "while 64 keys and ten key lists are waited for";
	const auto signed_ = signer.read_json();
	EXPECT_EQ(string_of(signed_, "rep"), "ws_Sign") << "replies keep the order of the connection's requests";
	EXPECT_EQ(code_of(signed_), 0);
	EXPECT_LT(Since(start), 5s) << "one window for all 64 absent keys, not one each";
	EXPECT_EQ(string_of(signer.read_json(), "rep"), "ws_Heart");
	for (auto &lister : listers)
		EXPECT_EQ(string_of(lister->read_json(), "rep"), "ws_ListUKey");
}

// Twenty heavy requests at once (page images of a second or so each) once
// made a heartbeat wait 20 s: the loop drew them one after another. They run
// on the work pool now; a heartbeat is answered within a second meanwhile,
// and each connection's replies keep the order of its requests.
TEST_F(LoadLimits, HeavyRequestsLeaveTheLoopFreeAndKeepEachConnectionsOrder)
{
	const auto pdf = dir.path() / "a.pdf";
	const auto bytes = test::make_pdf(1);
	std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
	test::RunningService service(settings);
	std::vector<std::unique_ptr<test::DocumentClient>> drawers;
	for (int i = 0; i < 20; i++) {
		drawers.push_back(std::make_unique<test::DocumentClient>(service.port()));
		ASSERT_FALSE(drawers.back()->open(pdf.string()).empty());
	}
	for (auto &drawer : drawers) {
		const wire::Json request = drawer->with_file("ws_GetPageImage");
		cJSON_AddNumberToObject(request.get(), "page", 1);
		cJSON_AddNumberToObject(request.get(), "dpi", 300);
		drawer->send(wire::print_json(request.get(), false));
		drawer->send(R"({"req":"ws_Heart"})");
	}
	EXPECT_LT(HeartbeatTime(service.port()), 1s) << "while twenty pages are drawn";
	for (auto &drawer : drawers) {
		const auto image = drawer->read_json(60s);
		EXPECT_EQ(string_of(image, "rep"), "ws_GetPageImage");
		EXPECT_EQ(code_of(image), 1);
		EXPECT_EQ(string_of(drawer->read_json(), "rep"), "ws_Heart");
	}
}

// One page kept all 64 of its connections busy with heavy requests, and
// another page's upload of a small file waited for the whole backlog. The
// pages take turns on the work pool: the small request waits for what the
// pool's threads were doing and one more piece at most, so when it is
// answered few of the 64 are (a queue of all requests in their order would
// have answered nearly all of them first).
TEST_F(LoadLimits, ASmallRequestWaitsForAFewOfAnotherPagesSixtyFourHeavyOnes)
{
	const std::string page = "http://127.0.0.1:18999";
	settings.allowed_origins = {page};
	const auto pdf = dir.path() / "a.pdf";
	const auto bytes = test::make_pdf(1);
	std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
	test::RunningService service(settings);
	std::vector<std::unique_ptr<test::DocumentClient>> busy;
	std::vector<std::string> heavy;
	for (int i = 0; i < 64; i++) {
		busy.push_back(std::make_unique<test::DocumentClient>(service.port(), page));
		ASSERT_FALSE(busy.back()->open(pdf.string()).empty());
		const wire::Json request = busy.back()->with_file("ws_GetPageImage");
		cJSON_AddNumberToObject(request.get(), "page", 1);
		cJSON_AddNumberToObject(request.get(), "dpi", 200);
		heavy.push_back(wire::print_json(request.get(), false));
	}
	test::DocumentClient small(service.port());
	for (size_t i = 0; i < busy.size(); i++)
		busy[i]->send(heavy[i]);
	EXPECT_EQ(small.code_of(test::make_request("ws_TransFileUp", {{"file", "small.pdf"}, {"fileData", "JVBERg=="}})),
		1);
	size_t answered = 0;
	for (auto &connection : busy)
		answered += connection->has_unread_bytes() ? 1 : 0;
	EXPECT_LE(answered, busy.size() / 4);
	for (auto &connection : busy)
		EXPECT_EQ(code_of(connection->read_json(120s)), 1);
}

TEST_F(LoadLimits, AHugeTextImageIsRefusedAtOnce)
{
	test::RunningService service(settings);
	test::DocumentClient client(service.port());
	const auto text_image = [&](const std::string &text) {
		wire::Json request = test::make_request("ws_Text2Image", {{"text", text}});
		for (const auto &[key, value] :
			{std::pair{"clr", 0}, {"size", 32767}, {"xOffset", 0}, {"lineH", 20}, {"imageW", 200}, {"imageH", 100}})
			cJSON_AddNumberToObject(request.get(), key, value);
		return client.code_of(request);
	};
	const auto start = Clock::now();
	EXPECT_EQ(text_image(std::string(2000000, 'A')), 0);
	EXPECT_LT(Since(start), 5s);
	EXPECT_EQ(text_image("seal"), 1) << "a text of a few lines still renders";
}

// A one-page PDF of that many bytes: blanks after %%EOF.
std::string PdfOf(size_t bytes)
{
	const auto pdf = test::make_pdf(1);
	std::string padded(pdf.begin(), pdf.end());
	padded.resize(bytes, ' ');
	return padded;
}

// Frames are charged to the budget as their bytes arrive: two frames that
// announced 128 MiB and sent 2 KB once refused every other upload over
// 64 KiB; now an upload of 1 MiB goes through beside them, and frames that
// do send bytes beyond the budget end their connections.
TEST_F(LoadLimits, FramesInFlightAreChargedAsTheirBytesArrive)
{
	{
		test::RunningService service(settings);
		test::UnfinishedFrame first(service.port(), uint64_t(128) << 20, 2048),
			second(service.port(), uint64_t(128) << 20, 2048);
		test::DocumentClient uploader(service.port());
		EXPECT_FALSE(uploader.open_upload(test::base64_of(PdfOf(size_t(1) << 20))).empty());
		EXPECT_FALSE(first.closed(0ms));
		EXPECT_FALSE(second.closed(0ms));
	}
	settings.max_message = size_t(16) << 20;
	settings.max_frames_in_flight = size_t(32) << 20;
	for (int i = 0; i < 5; i++)
		settings.allowed_origins.push_back("http://127.0.0.1:1800" + std::to_string(i));
	test::RunningService service(settings);
	std::vector<std::unique_ptr<test::UnfinishedFrame>> frames;
	for (const std::string &page : settings.allowed_origins)
		frames.push_back(std::make_unique<test::UnfinishedFrame>(service.port(), uint64_t(16) << 20, size_t(10) << 20,
			page));
	int open = 0;
	for (auto &frame : frames)
		open += frame->closed(2s) ? 0 : 1;
	EXPECT_EQ(open, 2) << "two frames of 10 MiB read so far, each charged up to 16 MiB, fit in 32 MiB";
	EXPECT_LT(HeartbeatTime(service.port()), 1s);
}

// Two connections of one page holding unfinished frames of nearly the
// largest size once took the whole budget, and every other page's upload
// was reset. A page's frames hold at most half the budget (or one frame of
// the largest size): its second frame ends its connection, and another
// page's upload goes through.
TEST_F(LoadLimits, APagesUnfinishedFramesLeaveRoomForAnotherPagesUpload)
{
	const std::string page = "http://127.0.0.1:18999";
	settings.allowed_origins = {page};
	settings.max_message = size_t(16) << 20;
	settings.max_frames_in_flight = size_t(32) << 20;
	test::RunningService service(settings);
	test::UnfinishedFrame first(service.port(), uint64_t(16) << 20, size_t(15) << 20, page);
	test::UnfinishedFrame second(service.port(), uint64_t(16) << 20, size_t(15) << 20, page);
	EXPECT_TRUE(second.closed(5s));
	EXPECT_FALSE(first.closed(0ms));
	test::DocumentClient uploader(service.port());
	EXPECT_FALSE(uploader.open_upload(test::base64_of(PdfOf(size_t(6) << 20))).empty());
	EXPECT_FALSE(first.closed(0ms));
}

// WebSocket connections of a page, as many as it manages to open; the
// others were refused.
std::vector<std::unique_ptr<test::WsTestClient>> Crowd(uint16_t port, const std::string &page, int attempts)
{
	std::vector<std::unique_ptr<test::WsTestClient>> crowd;
	for (int i = 0; i < attempts; i++) {
		try {
			crowd.push_back(std::make_unique<test::WsTestClient>(port, page));
		} catch (const std::runtime_error &) {
		}
	}
	return crowd;
}

bool AnswersAHeartbeat(test::WsTestClient &client)
{
	return string_of(client.request(R"({"req":"ws_Heart"})"), "rep") == "ws_Heart";
}

// Two hundred idle WebSocket connections of one page once locked every
// other client out: all loopback clients share one address, and WebSocket
// connections were never closed to make room. A page now holds at most its
// share, so the user's own page and the desktop client still get in.
TEST_F(LoadLimits, TwoHundredIdleConnectionsOfOnePageLockNobodyOut)
{
	const std::string other_page = "http://127.0.0.1:18999";
	settings.allowed_origins = {other_page};
	test::RunningService service(settings);
	const auto crowd = Crowd(service.port(), other_page, 200);
	EXPECT_EQ(crowd.size(), settings.max_connections_per_page);
	EXPECT_EQ(test::handshake_status(service.port(), other_page), 503) << "none of the crowd idle long enough";
	test::WsTestClient own_page(service.port(), "http://127.0.0.1:" + std::to_string(service.port()));
	EXPECT_TRUE(AnswersAHeartbeat(own_page));
	test::WsTestClient desktop_client(service.port()); // a native client sends no Origin
	EXPECT_TRUE(AnswersAHeartbeat(desktop_client));
	EXPECT_TRUE(AnswersAHeartbeat(*crowd.back()));
}

// A crowd of the user's own page: a new tab gets in once a connection of
// the crowd has been idle past the limit, which makes room.
TEST_F(LoadLimits, AnIdleConnectionMakesRoomForANewOneOfItsPage)
{
	settings.max_connections_per_page = 8;
	settings.idle_seconds = 1;
	test::RunningService service(settings);
	const std::string own_page = "http://127.0.0.1:" + std::to_string(service.port());
	const auto crowd = Crowd(service.port(), own_page, 8);
	ASSERT_EQ(crowd.size(), 8u);
	std::this_thread::sleep_for(300ms);
	for (size_t i = 1; i < crowd.size(); i++)
		EXPECT_TRUE(AnswersAHeartbeat(*crowd[i]));
	std::this_thread::sleep_for(900ms); // the first idle past the limit, the others not
	test::WsTestClient new_tab(service.port(), own_page);
	EXPECT_TRUE(AnswersAHeartbeat(new_tab));
	EXPECT_TRUE(crowd[0]->closed_by_peer(2s)) << "the idle one made room";
	EXPECT_TRUE(AnswersAHeartbeat(*crowd[1]));
}

// At the old default limit of 1,024 descriptors, 1,012 idle connections
// locked every new client out for 20 s.
TEST_F(LoadLimits, ElevenHundredIdleConnectionsLockNobodyOut)
{
	test::RunningService service(settings);
	std::vector<platform::UniqueFd> idle;
	for (int i = 0; i < 1100; i++)
		idle.push_back(test::connect_loopback(service.port()));
	// Once the service has taken them all in, the oldest made room.
	const size_t room = docservice::DocServiceSettings().max_connections_per_peer;
	const auto closed = [](const platform::UniqueFd &socket, int wait_ms) {
		pollfd poll_fd{socket.get(), POLLIN, 0};
		char byte;
		return poll(&poll_fd, 1, wait_ms) > 0 && recv(socket.get(), &byte, 1, MSG_DONTWAIT) <= 0;
	};
	ASSERT_TRUE(closed(idle[1100 - room - 1], 30000));
	size_t ended = 0;
	for (const auto &socket : idle)
		ended += closed(socket, 0) ? 1 : 0;
	EXPECT_EQ(ended, 1100 - room);
	EXPECT_LT(HeartbeatTime(service.port()), 1s) << "a new client is served at once";
}

} // namespace
