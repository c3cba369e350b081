// The key wait over the table: one present key looked at per step, the
// window restarted by each key seen, keys plugged during the wait found in
// their turn.
#include "KeyWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qel::service::KeyRecord;
using qel::service::KeyTable;
using qel::service::KeyWaitTiming;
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

template <class F>
auto Timed(F f, std::chrono::milliseconds &took)
{
	const auto start = Clock::now();
	auto result = f();
	took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
	return result;
}

TEST(KeyWait, AKeyIsFoundInItsTurnAndAMissingOneAfterAWindowPastTheLastKey)
{
	constexpr KeyWaitTiming timing{40ms, 300ms};
	KeyTable table(NoPush);
	for (const char *serial : {"K0", "K1", "K2", "K3"})
		Plug(table, serial);
	std::chrono::milliseconds took{};

	auto found = Timed([&] { return qel::service::wait_for_key(table, "K0", timing); }, took);
	ASSERT_TRUE(found.key);
	EXPECT_EQ(found.key->serial(), "K0");
	EXPECT_LT(took, 40ms) << "the first key is looked at before any step";

	found = Timed([&] { return qel::service::wait_for_key(table, "K3", timing); }, took);
	ASSERT_TRUE(found.key);
	EXPECT_GE(took, 120ms) << "a step to each of the three keys after the first";
	EXPECT_LT(took, 300ms);

	const auto before = static_cast<uint32_t>(
		std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
	found = Timed([&] { return qel::service::wait_for_key(table, "K9", timing); }, took);
	EXPECT_FALSE(found.key);
	EXPECT_GE(took, 420ms) << "the steps to the last key, then a window";
	EXPECT_GE(found.window_tick - before, 120u) << "the window began at the last key seen";

	EXPECT_FALSE(qel::service::wait_for_key(table, "K", fast).key) << "serials compare whole";
}

TEST(KeyWait, AKeyPluggedDuringTheWaitIsFound)
{
	KeyTable table(NoPush);
	Plug(table, "K0");
	std::thread plug([&] {
		std::this_thread::sleep_for(100ms);
		Plug(table, "LATE");
	});
	const auto found = qel::service::wait_for_key(table, "LATE", fast);
	plug.join();
	ASSERT_TRUE(found.key);
	EXPECT_EQ(found.key->serial(), "LATE");
}

TEST(KeyWait, CollectingTakesEveryKeyInSlotOrderAndAtLeastOneWindow)
{
	KeyTable table(NoPush);
	std::chrono::milliseconds took{};
	EXPECT_TRUE(Timed([&] { return qel::service::collect_present_keys(table, fast); }, took).empty());
	EXPECT_GE(took, 200ms);

	for (const char *serial : {"A", "B", "C"})
		Plug(table, serial);
	const auto keys = Timed([&] { return qel::service::collect_present_keys(table, fast); }, took);
	ASSERT_EQ(keys.size(), 3u);
	EXPECT_EQ(keys[0].serial(), "A");
	EXPECT_EQ(keys[2].serial(), "C");
	EXPECT_GE(took, 220ms);
}

} // namespace
