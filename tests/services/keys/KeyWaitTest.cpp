// The key wait over the table, on a loop's timer: a present key taken at
// once, absent keys looked for in one walk (one present key per step, the
// window restarted by each key seen) with one deadline for all of them, keys
// plugged during the wait found in their turn, and nothing called once the
// wait has gone.
#include "services/keys/KeyWait.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qel::services::KeyRecord;
using qel::services::KeyTable;
using qel::services::KeyWaitTiming;
using qel::services::RequestKeys;
using Clock = std::chrono::steady_clock;

constexpr KeyWaitTiming fast{10ms, 200ms};

void Plug(KeyTable &table, const std::string &serial)
{
	CertInfo record{};
	std::memcpy(record.keySerial, serial.data(), serial.size());
	table.on_key_event(record, 1);
}

std::string NoPush(const KeyRecord &, KeyTable::Change)
{
	return {};
}

// Runs the loop until the wait is ready; how long that took from the start
// of the wait, none when it never became ready.
template <class Start>
std::optional<std::chrono::milliseconds> Waited(boost::asio::io_context &io, Start start)
{
	bool ready = false;
	const auto began = Clock::now();
	start([&] { ready = true; });
	io.restart();
	while (!ready && io.run_one_for(5s) > 0) {
	}
	if (!ready)
		return std::nullopt;
	return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
}

TEST(KeyWait, PresentKeysAreTakenAtOnceAndAbsentOnesShareOneWindowPastTheLastKey)
{
	constexpr KeyWaitTiming timing{20ms, 500ms};
	boost::asio::io_context io;
	KeyTable table(NoPush);
	for (const char *serial : {"K0", "K1", "K2", "K3"})
		Plug(table, serial);
	RequestKeys keys;

	bool ready = false;
	keys.wait(io, table, timing, {"K3", "K1"}, [&] { ready = true; });
	EXPECT_TRUE(ready) << "present keys need no step of the loop";
	ASSERT_TRUE(keys.find("K3").key);
	EXPECT_EQ(keys.find("K3").key->serial(), "K3");

	const auto took = Waited(io, [&](auto ready) { keys.wait(io, table, timing, {"K9", "K8", "K0"}, ready); });
	ASSERT_TRUE(took);
	EXPECT_GE(*took, 560ms) << "the steps to the last key, then a window";
	EXPECT_LT(*took, 1100ms) << "one window for both absent keys, not one each";
	EXPECT_FALSE(keys.find("K9").key);
	EXPECT_FALSE(keys.find("K8").key);
	EXPECT_TRUE(keys.find("K0").key) << "the present one of the same request";
	EXPECT_FALSE(keys.find("K").key) << "serials compare whole";
}

TEST(KeyWait, AKeyPluggedDuringTheWaitIsFound)
{
	boost::asio::io_context io;
	KeyTable table(NoPush);
	Plug(table, "K0");
	RequestKeys keys;
	std::thread plug([&] {
		std::this_thread::sleep_for(100ms);
		Plug(table, "LATE");
	});
	const auto took = Waited(io, [&](auto ready) { keys.wait(io, table, {10ms, 2000ms}, {"LATE"}, ready); });
	plug.join();
	ASSERT_TRUE(took);
	EXPECT_LT(*took, 2000ms) << "found in its turn, before the window passed";
	ASSERT_TRUE(keys.find("LATE").key);
	EXPECT_EQ(keys.find("LATE").key->serial(), "LATE");
}

TEST(KeyWait, CollectingTakesEveryKeyInSlotOrderAndAtLeastOneWindow)
{
	boost::asio::io_context io;
	KeyTable table(NoPush);
	RequestKeys keys;
	auto took = Waited(io, [&](auto ready) { keys.collect(io, table, fast, ready); });
	ASSERT_TRUE(took);
	EXPECT_GE(*took, 200ms);
	EXPECT_TRUE(keys.collected().empty());

	for (const char *serial : {"A", "B", "C"})
		Plug(table, serial);
	took = Waited(io, [&](auto ready) { keys.collect(io, table, fast, ready); });
	ASSERT_TRUE(took);
	ASSERT_EQ(keys.collected().size(), 3u);
	EXPECT_EQ(keys.collected()[0].serial(), "A");
	EXPECT_EQ(keys.collected()[2].serial(), "C");
	EXPECT_GE(*took, 220ms);
}

// A connection that closes while its request waits takes the wait with it.
TEST(KeyWait, AWaitThatGoesCallsNothing)
{
	boost::asio::io_context io;
	KeyTable table(NoPush);
	bool called = false;
	{
		RequestKeys keys;
		keys.wait(io, table, fast, {"ABSENT"}, [&] { called = true; });
	}
	{
		RequestKeys keys;
		keys.collect(io, table, fast, [&] { called = true; });
	}
	io.run_for(400ms);
	EXPECT_FALSE(called);
}

} // namespace
