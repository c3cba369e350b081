// The key work of the services on software keys: each way a key gives
// nothing has an outcome of its own, with the tries the key has left, and a
// PIN the key accepted is not presented again while the library holds it.
#include "services/keys/KeyWork.h"
#include "services/keys/SealLibrary.h"

#include "keys/pins/KeyPinTries.h"
#include "tests/services/support/ServiceKeyKit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace qel::services;
using Bytes = std::vector<unsigned char>;

std::string NoPush(const KeyRecord &, KeyTable::Change)
{
	return {};
}

// A guard over the test's own folder with the tries the keys tell, on a
// clock the test turns.
PinGuard GuardOf(const std::filesystem::path &folder, PinGuardSettings settings, const std::chrono::milliseconds &now)
{
	return PinGuard(folder, settings, qel::keys::key_pin_tries_left, [&now] { return now; });
}

const PinAsker page{"origin https://a.example"};
const PinAsker person{"user 1000", true};

struct KeyWorkOnKeys : ::testing::Test {
	void SetUp() override
	{
		keys.AddTwo();
		qel::test::ServiceKeySpec short_lived;
		short_lived.serial = "K0003";
		short_lived.max_retries = 5;
		keys.Add(short_lived);
		library.emplace(table);
		ASSERT_EQ(table.count(), 3);
	}
	// The key work anew, its guard with these settings.
	void WorkWith(PinGuardSettings settings) { work.emplace(table, GuardOf(folder.path(), settings, now)); }
	KeyOutcome Open(const char *serial, const char *pin, const PinAsker &asker = page)
	{
		return work->open_seal(asker, serial, pin, 249).outcome;
	}
	bool WaitForCount(int count)
	{
		const auto end = std::chrono::steady_clock::now() + 10s;
		while (table.count() != count && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(5ms);
		return table.count() == count;
	}

	qel::test::ServiceKeyKit keys;
	KeyTable table{NoPush};
	std::optional<SealLibrary> library;
	qel::test::TempDir folder;
	std::chrono::milliseconds now{1000000};
	std::optional<KeyWork> work{std::in_place, table, GuardOf(folder.path(), {}, now)};
	const Bytes digest = Bytes(32, 0x5A);
};

TEST_F(KeyWorkOnKeys, EachRefusalHasAnOutcomeOfItsOwn)
{
	const OpenedSeal opened = work->open_seal(page, "K0001", qel::kit::kKeyPin, 249);
	ASSERT_TRUE(opened.outcome);
	EXPECT_EQ(opened.name, "测试专用章");
	ASSERT_TRUE(opened.picture);
	EXPECT_EQ(opened.picture->bytes, keys.keys.at("K0001").picture);

	struct Case {
		const char *what;
		std::function<KeyOutcome()> call;
		KeyRefusal refusal;
		unsigned code;
		std::optional<int> tries_left;
		int retries_after; // of K0002 in its store
	} cases[] = {
		{"a wrong PIN", [&] { return Open("K0002", "00000000"); }, KeyRefusal::wrong_pin, 0x0A000024, 9, 9},
		{"an empty PIN never reaches the key", [&] { return Open("K0002", ""); }, KeyRefusal::wrong_pin, 0x0A000026,
			std::nullopt, 9},
		{"a key not plugged in", [&] { return Open("K0009", qel::kit::kKeyPin); }, KeyRefusal::absent, 0, std::nullopt,
			9},
		{"a digest of 31 bytes", [&] { return work->sign_digest(page, "K0002", "00000000", Bytes(31, 1)).outcome; },
			KeyRefusal::failed, 0, std::nullopt, 9},
		{"a wrong PIN signs nothing", [&] { return work->sign_digest(page, "K0002", "11111111", digest).outcome; },
			KeyRefusal::wrong_pin, 0x0A000024, 8, 8},
		{"a wrong PIN changes no PIN", [&] { return work->change_pin(page, "K0002", "22222222", "33333333"); },
			KeyRefusal::wrong_pin, 0x0A000024, 7, 7},
		{"after three refused, whatever the call, even the right PIN waits",
			[&] { return Open("K0002", qel::kit::kKeyPin); }, KeyRefusal::paused, 0, std::nullopt, 7},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const KeyOutcome outcome = c.call();
		EXPECT_EQ(outcome.refusal, c.refusal);
		EXPECT_EQ(outcome.code, c.code);
		EXPECT_EQ(outcome.tries_left, c.tries_left);
		EXPECT_EQ(keys.RetriesLeft("K0002"), c.retries_after);
	}
}

TEST_F(KeyWorkOnKeys, TheGuardPausesAKeyAndHoldsItsLastTries)
{
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(Open("K0001", "00000000").refusal, KeyRefusal::wrong_pin);
	const KeyOutcome paused = Open("K0001", qel::kit::kKeyPin);
	EXPECT_EQ(paused.refusal, KeyRefusal::paused);
	EXPECT_EQ(paused.wait, 120s);
	EXPECT_EQ(keys.RetriesLeft("K0001"), 7) << "the pause kept the PIN from the key";

	for (int i = 0; i < 2; ++i)
		EXPECT_EQ(Open("K0003", "00000000").refusal, KeyRefusal::wrong_pin);
	const KeyOutcome held = Open("K0003", qel::kit::kKeyPin);
	EXPECT_EQ(held.refusal, KeyRefusal::held_for_person);
	EXPECT_EQ(held.tries_left, 3);
	EXPECT_EQ(Open("K0003", qel::kit::kKeyPin, person).refusal, KeyRefusal::held) << "a person plugs it in again first";
	EXPECT_EQ(keys.RetriesLeft("K0003"), 3) << "requests leave a key its last three tries";

	// Plugged in again: the page's pause ends, but the key's last tries are
	// still not the page's; the person at a PIN prompt is given one.
	for (const char *serial : {"K0001", "K0003"}) {
		keys.Pull(serial);
		ASSERT_TRUE(WaitForCount(2));
		keys.Plug(serial);
		ASSERT_TRUE(WaitForCount(3));
	}
	EXPECT_TRUE(work->sign_digest(page, "K0001", qel::kit::kKeyPin, digest).outcome);
	EXPECT_EQ(keys.RetriesLeft("K0001"), 10);
	EXPECT_EQ(work->sign_digest(page, "K0003", qel::kit::kKeyPin, digest).outcome.refusal, KeyRefusal::held_for_person);
	EXPECT_TRUE(Open("K0003", qel::kit::kKeyPin, person));
	EXPECT_EQ(keys.RetriesLeft("K0003"), 5);
}

TEST_F(KeyWorkOnKeys, AKeyWhoseTriesAreSpentIsLocked)
{
	PinGuardSettings settings;
	settings.refusals = 100;
	settings.tries_kept = 0;
	WorkWith(settings);
	for (int left = 4; left > 0; --left) {
		const KeyOutcome wrong = Open("K0003", "00000000");
		EXPECT_EQ(wrong.refusal, KeyRefusal::wrong_pin);
		EXPECT_EQ(wrong.tries_left, left);
	}
	// The key's last try: the software key, as real keys do, says "wrong"
	// with none left, and takes no PIN afterwards.
	const KeyOutcome last = Open("K0003", "00000000");
	EXPECT_EQ(last.refusal, KeyRefusal::locked);
	EXPECT_EQ(last.code, 0x0A000025u);
	EXPECT_EQ(last.tries_left, 0);
	const KeyOutcome right = Open("K0003", qel::kit::kKeyPin);
	EXPECT_EQ(right.refusal, KeyRefusal::locked) << "not presented to a locked key";
	EXPECT_EQ(right.tries_left, 0);
}

TEST_F(KeyWorkOnKeys, APinTheLibraryHoldsIsNotPresentedAgain)
{
	ASSERT_TRUE(Open("K0001", qel::kit::kKeyPin));
	// Another service's pages spent their wrong PINs meanwhile.
	PinGuard guard = GuardOf(folder.path(), {}, now);
	for (int i = 0; i < 3; ++i) {
		ASSERT_TRUE(guard.admit("K0001", page).allowed());
		guard.refused("K0001", page);
	}
	const DigestSignature made = work->sign_digest(page, "K0001", qel::kit::kKeyPin, digest);
	EXPECT_TRUE(made.outcome) << "the PIN the library holds needs no presenting";
	EXPECT_FALSE(made.signature.empty());
	EXPECT_EQ(Open("K0001", "87654321").refusal, KeyRefusal::paused) << "another PIN would be presented";

	// A changed PIN is the new one the library holds.
	guard.plugged_again("K0001");
	ASSERT_TRUE(work->change_pin(page, "K0001", qel::kit::kKeyPin, "87654321"));
	EXPECT_TRUE(work->sign_digest(page, "K0001", "87654321", digest).outcome);
	EXPECT_EQ(Open("K0001", qel::kit::kKeyPin).refusal, KeyRefusal::wrong_pin);
}

} // namespace
