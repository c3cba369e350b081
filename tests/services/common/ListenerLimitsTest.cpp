// What one listener lets a crowd hold: connections capped in total, per
// address and per page, the oldest that never became a WebSocket connection
// or a WebSocket connection idle long enough closed to make room,
// connections that send no request closed after the handshake limit, the
// frames being read charged to one budget with a share for each page, and a
// frame that stalls dropped.
#include "services/common/ConnectionSlots.h"
#include "services/common/FrameBudget.h"
#include "services/common/WebServer.h"
#include "tests/services/support/QuietListener.h"
#include "tests/services/support/UnfinishedFrame.h"

#include "platform/files/unique_fd.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using services::ConnectionSlots;
using Slot = std::unique_ptr<ConnectionSlots::Slot>;

// Slots on a clock of the test's own; each slot's close counted in closed.
class Slots
{
public:
	explicit Slots(ConnectionSlots::Limits limits) : slots(limits, [this] { return now; }) {}

	Slot Admit(const std::string &peer)
	{
		const size_t index = closed.size();
		closed.push_back(0);
		return slots.admit(peer, [this, index] { closed[index]++; });
	}
	// Upgrades the slot admitted as index to a connection of the page.
	void Upgrade(Slot &slot, size_t index, const std::string &page)
	{
		slot->upgraded(page, [this, index] { closed[index]++; });
	}
	// A connection from 127.0.0.1 for each page, a WebSocket connection of
	// it; an empty page leaves its connection waiting.
	std::vector<Slot> Hold(const std::vector<std::string> &pages)
	{
		std::vector<Slot> held;
		for (const std::string &page : pages) {
			held.push_back(Admit("127.0.0.1"));
			if (!page.empty())
				Upgrade(held.back(), held.size() - 1, page);
		}
		return held;
	}

	ConnectionSlots::Clock::time_point now{};
	std::vector<int> closed;
	ConnectionSlots slots;
};

TEST(ConnectionSlots, AFullAddressGivesUpItsOldestWaitingConnectionAndOthersKeepTheirs)
{
	Slots s({10, 3, 10});
	std::vector<Slot> held;
	held.push_back(s.Admit("10.0.0.2"));
	for (int i = 1; i <= 3; i++)
		held.push_back(s.Admit("127.0.0.1"));
	s.Upgrade(held[1], 1, "origin http://a:1"); // a WebSocket connection counts for its page

	held.push_back(s.Admit("127.0.0.1"));
	held.push_back(s.Admit("127.0.0.1"));
	ASSERT_TRUE(held[5]);
	EXPECT_EQ(s.closed, (std::vector<int>{0, 0, 1, 0, 0, 0})) << "the oldest still waiting of that address";
	EXPECT_EQ(s.slots.count(), 5u);
	EXPECT_TRUE(s.Admit("10.0.0.3")) << "another address still gets in";
}

TEST(ConnectionSlots, AFullPageClosesItsLongestIdleConnectionOnceIdleLongEnough)
{
	using namespace std::chrono_literals;
	Slots s({10, 10, 2, 10s});
	std::vector<Slot> held = s.Hold({"origin http://a:1", "origin http://a:1", "user 1000", ""});
	s.now += 8s;
	held[0]->active();
	s.now += 3s; // the second has been idle for 11 s, the first for 3 s

	EXPECT_TRUE(held[3]->room_for("origin http://b:1")) << "another page has room";
	EXPECT_TRUE(held[3]->room_for("origin http://a:1"));
	EXPECT_EQ(s.closed, (std::vector<int>{0, 1, 0, 0}));
	s.Upgrade(held[3], 3, "origin http://a:1");
	held.push_back(s.Admit("127.0.0.1"));
	EXPECT_FALSE(held[4]->room_for("origin http://a:1")) << "none of the page's idle long enough";
	EXPECT_EQ(s.closed, (std::vector<int>{0, 1, 0, 0, 0}));
}

TEST(ConnectionSlots, AFullListenerClosesAWaitingConnectionFirstThenAnIdleOneOfTheLargestPage)
{
	using namespace std::chrono_literals;
	Slots s({4, 10, 10, 10s});
	std::vector<Slot> held = s.Hold({"user 1000", "origin http://a:1", "origin http://a:1", ""});

	held.push_back(s.Admit("10.0.0.9"));
	ASSERT_TRUE(held[4]);
	EXPECT_EQ(s.closed, (std::vector<int>{0, 0, 0, 1, 0})) << "the one still waiting";
	s.Upgrade(held[4], 4, "address 10.0.0.9");
	EXPECT_FALSE(s.Admit("10.0.0.9")) << "nobody idle long enough";

	s.now += 11s;
	held[2]->active();
	EXPECT_TRUE(s.Admit("10.0.0.9"));
	EXPECT_EQ(s.closed, (std::vector<int>{0, 1, 0, 1, 0, 0, 0})) << "the idle one of the page with the most";
}

TEST(FrameBudget, FramesBeyondTheBudgetAreRefusedAndTheirFirstBytesAreFree)
{
	services::FrameBudget budget(100, 100, 10);
	size_t a = 0, b = 0, small = 0;
	EXPECT_TRUE(budget.grow("p", a, 60));
	EXPECT_EQ(budget.used(), 50u) << "the first 10 bytes are free";
	EXPECT_TRUE(budget.grow("p", a, 40)) << "a smaller frame needs no more";
	EXPECT_FALSE(budget.grow("q", b, 70)) << "60 more do not fit";
	EXPECT_EQ(b, 0u);
	EXPECT_TRUE(budget.grow("q", small, 10)) << "a small frame always gets through";
	budget.give_back("p", a);
	EXPECT_TRUE(budget.grow("q", b, 70));
	EXPECT_EQ(budget.used(), 60u);
}

// Two frames of one page once held all the budget and every other page's
// upload was refused: a page's frames take at most its share.
TEST(FrameBudget, APagesFramesLeaveTheRestToOtherPages)
{
	services::FrameBudget budget(100, 50, 0);
	size_t first = 0, second = 0, other = 0;
	EXPECT_TRUE(budget.grow("origin a", first, 40));
	EXPECT_FALSE(budget.grow("origin a", second, 20)) << "beyond the page's share";
	EXPECT_TRUE(budget.grow("origin a", second, 10));
	EXPECT_TRUE(budget.grow("origin b", other, 50)) << "another page has its own share";
	budget.give_back("origin a", first);
	EXPECT_TRUE(budget.grow("origin a", second, 50)) << "what a page gave back is its own again";
	EXPECT_EQ(budget.used(), 100u);
}

// Whether the listener ended the connection within the limit.
bool ClosedByPeer(int socket, std::chrono::milliseconds limit)
{
	pollfd poll_fd{socket, POLLIN, 0};
	if (poll(&poll_fd, 1, static_cast<int>(limit.count())) <= 0)
		return false;
	char byte;
	return recv(socket, &byte, 1, 0) <= 0;
}

TEST(ListenerLimits, ConnectionsThatSendNothingAreClosedAfterTheHandshakeLimit)
{
	services::ServerOptions options;
	options.handshake_limit = 300ms;
	test::QuietListener listener(options);
	const auto silent = test::connect_loopback(listener.port());
	EXPECT_FALSE(ClosedByPeer(silent.get(), 100ms)) << "not before the limit";
	EXPECT_TRUE(ClosedByPeer(silent.get(), 3s));
}

// A frame that trickles in (a byte every few seconds) held its share of the
// budget for as long as its sender liked: one that gains less than a frame's
// free bytes in the stall limit ends its connection.
TEST(ListenerLimits, AFrameThatStallsEndsItsConnection)
{
	services::ServerOptions options;
	options.frame_stall_limit = 1s;
	test::QuietListener listener(options);
	test::UnfinishedFrame trickle(listener.port(), 1 << 20, 2048);
	EXPECT_FALSE(trickle.closed(300ms)) << "not before the limit";
	trickle.send(std::string(100, 'x'));
	EXPECT_TRUE(trickle.closed(5s));

	test::UnfinishedFrame steady(listener.port(), 1 << 20, 2048);
	for (int i = 0; i < 15; i++) {
		steady.send(std::string(services::free_frame_bytes, 'x'));
		EXPECT_FALSE(steady.closed(100ms)) << "a frame that goes on arriving is read on";
	}
}

TEST(ListenerLimits, ANewConnectionTakesThePlaceOfTheOldestIdleOne)
{
	services::ServerOptions options;
	options.max_connections_per_peer = 3;
	test::QuietListener listener(options);
	std::vector<platform::UniqueFd> idle;
	for (int i = 0; i < 3; i++)
		idle.push_back(test::connect_loopback(listener.port()));
	EXPECT_FALSE(ClosedByPeer(idle[0].get(), 200ms));
	idle.push_back(test::connect_loopback(listener.port()));
	EXPECT_TRUE(ClosedByPeer(idle[0].get(), 3s)) << "the oldest made room";
	EXPECT_FALSE(ClosedByPeer(idle[1].get(), 200ms));
	EXPECT_FALSE(ClosedByPeer(idle[3].get(), 200ms));
}

} // namespace
