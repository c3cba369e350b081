// What one listener lets a crowd hold: connections capped in total and per
// peer, the oldest that never became a WebSocket connection closed to make
// room, connections that send no request closed after the handshake limit,
// and the frames being read charged to one budget.
#include "services/common/ConnectionSlots.h"
#include "services/common/FrameBudget.h"
#include "services/common/WebServer.h"
#include "tests/services/support/QuietListener.h"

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

// A slot whose close is counted in closed[index].
Slot Admit(ConnectionSlots &slots, const std::string &peer, std::vector<int> &closed, size_t index)
{
	if (closed.size() <= index)
		closed.resize(index + 1);
	return slots.admit(peer, [&closed, index] { closed[index]++; });
}

TEST(ConnectionSlots, AFullPeerGivesUpItsOldestWaitingConnectionAndOthersKeepTheirs)
{
	ConnectionSlots slots({10, 3});
	std::vector<int> closed;
	std::vector<Slot> held;
	held.push_back(Admit(slots, "10.0.0.2", closed, 0));
	for (size_t i = 1; i <= 3; i++)
		held.push_back(Admit(slots, "127.0.0.1", closed, i));
	held[1]->upgraded(); // the peer's oldest is a WebSocket connection: it stays

	held.push_back(Admit(slots, "127.0.0.1", closed, 4));
	ASSERT_TRUE(held[4]);
	EXPECT_EQ(closed, (std::vector<int>{0, 0, 1, 0, 0})) << "the oldest still waiting of that peer";
	EXPECT_EQ(slots.count(), 4u);

	held[3]->upgraded();
	held[4]->upgraded();
	EXPECT_FALSE(Admit(slots, "127.0.0.1", closed, 5)) << "none of the peer's left to close";
	EXPECT_TRUE(Admit(slots, "10.0.0.3", closed, 6)) << "another peer still gets in";

	held[2].reset(); // the closed one's session ends
	held[1].reset(); // and a WebSocket connection ends
	EXPECT_TRUE(Admit(slots, "127.0.0.1", closed, 7));
}

TEST(ConnectionSlots, AFullListenerClosesTheOldestWaitingConnectionOfAnyPeer)
{
	ConnectionSlots slots({3, 3});
	std::vector<int> closed;
	std::vector<Slot> held;
	for (size_t i = 0; i < 3; i++)
		held.push_back(Admit(slots, "10.0.0." + std::to_string(i), closed, i));
	held[0]->upgraded();
	held.push_back(Admit(slots, "10.0.0.9", closed, 3));
	ASSERT_TRUE(held[3]);
	EXPECT_EQ(closed, (std::vector<int>{0, 1, 0, 0}));
	EXPECT_EQ(slots.count(), 3u);
}

TEST(FrameBudget, FramesBeyondTheBudgetAreRefusedAndTheirFirstBytesAreFree)
{
	services::FrameBudget budget(100, 10);
	size_t a = 0, b = 0, small = 0;
	EXPECT_TRUE(budget.grow(a, 60));
	EXPECT_EQ(budget.used(), 50u) << "the first 10 bytes are free";
	EXPECT_TRUE(budget.grow(a, 40)) << "a smaller frame needs no more";
	EXPECT_FALSE(budget.grow(b, 70)) << "60 more do not fit";
	EXPECT_EQ(b, 0u);
	EXPECT_TRUE(budget.grow(small, 10)) << "a small frame always gets through";
	budget.give_back(a);
	EXPECT_TRUE(budget.grow(b, 70));
	EXPECT_EQ(budget.used(), 60u);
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
