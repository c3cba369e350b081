// The PIN guard of the services: pauses after refused PINs, the tries it
// keeps on a key, its state shared by processes through a file, and that
// file attacked.
#include "services/keys/PinGuard.h"

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace std::chrono_literals;
using qel::services::PinAdmission;
using qel::services::PinGuard;
using qel::services::PinGuardSettings;
using Verdict = PinAdmission::Verdict;

// A guard over the folder with keys whose tries the test sets, on a clock
// the test turns.
struct GuardRig {
	explicit GuardRig(std::filesystem::path folder)
		: guard(
			  std::move(folder), PinGuardSettings{},
			  [this](std::string_view serial) -> std::optional<int> {
				  const auto found = tries.find(std::string(serial));
				  return found == tries.end() ? std::nullopt : std::optional<int>(found->second);
			  },
			  [this] { return now; })
	{
	}

	// A PIN admitted and refused by the key, as a wrong one is.
	Verdict wrong_pin(const std::string &serial)
	{
		const PinAdmission admission = guard.admit(serial);
		if (admission.allowed()) {
			if (tries.count(serial))
				tries[serial]--;
			guard.refused(serial);
		}
		return admission.verdict;
	}

	std::map<std::string, int> tries;
	std::chrono::milliseconds now{1000000};
	PinGuard guard;
};

TEST(PinGuard, ThreeRefusalsPauseTheKeyUntilThePausePassesOrAPinIsAccepted)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(rig.wrong_pin("K0001"), Verdict::present) << i;
	PinAdmission paused = rig.guard.admit("K0001");
	EXPECT_EQ(paused.verdict, Verdict::paused);
	EXPECT_EQ(paused.wait, 120s);
	EXPECT_TRUE(rig.guard.admit("K0002").allowed()) << "another key keeps its own count";

	rig.now += 100500ms;
	paused = rig.guard.admit("K0001");
	EXPECT_EQ(paused.verdict, Verdict::paused);
	EXPECT_EQ(paused.wait, 20s) << "the seconds left, rounded up";
	rig.now += 19500ms;
	ASSERT_TRUE(rig.guard.admit("K0001").allowed()) << "the pause passed";
	rig.guard.accepted("K0001");
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(rig.wrong_pin("K0001"), Verdict::present) << "a PIN accepted starts the count again";
	EXPECT_EQ(rig.wrong_pin("K0001"), Verdict::paused);
	rig.guard.plugged_again("K0001");
	EXPECT_TRUE(rig.guard.admit("K0001").allowed()) << "the key plugged in again";
}

TEST(PinGuard, RequestsNeverTakeAKeyBelowTheTriesKept)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	rig.tries["K0001"] = 10;
	int presented = 0;
	for (int round = 0; round < 10; ++round) {
		for (int i = 0; i < 5; ++i)
			presented += rig.wrong_pin("K0001") == Verdict::present;
		rig.now += 121s;
	}
	EXPECT_EQ(presented, 7);
	EXPECT_EQ(rig.tries["K0001"], 3);
	const PinAdmission held = rig.guard.admit("K0001");
	EXPECT_EQ(held.verdict, Verdict::held);
	EXPECT_EQ(held.tries_left, 3);

	// Plugged in again, the key takes one PIN, also at the tries kept.
	rig.guard.plugged_again("K0001");
	EXPECT_EQ(rig.wrong_pin("K0001"), Verdict::present);
	EXPECT_EQ(rig.guard.admit("K0001").verdict, Verdict::held);
	rig.guard.plugged_again("K0001");
	ASSERT_TRUE(rig.guard.admit("K0001").allowed());
	rig.guard.accepted("K0001");
	rig.tries["K0001"] = 10;
	EXPECT_TRUE(rig.guard.admit("K0001").allowed()) << "a right PIN gave the key its tries back";

	rig.tries["K0002"] = 0;
	const PinAdmission locked = rig.guard.admit("K0002");
	EXPECT_EQ(locked.verdict, Verdict::locked);
	rig.guard.plugged_again("K0002");
	EXPECT_EQ(rig.guard.admit("K0002").verdict, Verdict::locked) << "nothing goes to a locked key";
}

TEST(PinGuard, PinsStillOutCountAgainstTheKey)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	rig.tries["K0001"] = 5;
	EXPECT_TRUE(rig.guard.admit("K0001").allowed());
	EXPECT_TRUE(rig.guard.admit("K0001").allowed());
	EXPECT_EQ(rig.guard.admit("K0001").verdict, Verdict::held) << "5 tries, 2 still out, 3 kept";
	rig.guard.withdrawn("K0001");
	rig.guard.withdrawn("K0001");
	EXPECT_TRUE(rig.guard.admit("K0001").allowed());
	EXPECT_TRUE(rig.guard.admit("K0001").allowed());
	rig.tries.erase("K0001"); // a key that does not tell its tries
	EXPECT_TRUE(rig.guard.admit("K0001").allowed());
	EXPECT_EQ(rig.guard.admit("K0001").verdict, Verdict::paused) << "three out reach the refusals";
	rig.now += 61s;
	EXPECT_TRUE(rig.guard.admit("K0001").allowed()) << "the outcomes of a process that ended are not waited for";
}

// Processes that all send wrong PINs at once: the key sees no more than the
// refusals allowed, whichever process sent them.
TEST(PinGuard, ProcessesShareOneCountThroughTheStateFile)
{
	qel::test::TempDir dir;
	std::vector<pid_t> children;
	int pipes[2];
	ASSERT_EQ(pipe(pipes), 0);
	for (int process = 0; process < 4; ++process) {
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			close(pipes[0]);
			GuardRig rig(dir.path());
			char presented = 0;
			for (int i = 0; i < 10; ++i)
				presented += rig.wrong_pin("K0001") == Verdict::present;
			_exit(write(pipes[1], &presented, 1) == 1 ? 0 : 1);
		}
		children.push_back(child);
	}
	close(pipes[1]);
	int presented = 0;
	char count = 0;
	while (read(pipes[0], &count, 1) == 1)
		presented += count;
	close(pipes[0]);
	for (const pid_t child : children) {
		int status = 0;
		waitpid(child, &status, 0);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	EXPECT_EQ(presented, 3);
	struct stat st {};
	ASSERT_EQ(stat((dir.path() / "K0001.pin").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What another process of the user may leave in the folder: a FIFO (which
// must not hang the service), a symbolic link (never followed), nonsense.
// The guard then keeps counting in the process.
TEST(PinGuard, AStateFileReplacedKeepsTheGuardInTheProcess)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	ASSERT_EQ(mkfifo((dir.path() / "K0001.pin").c_str(), 0600), 0);
	const auto target = dir.path() / "elsewhere";
	std::ofstream(target) << "untouched";
	std::filesystem::create_symlink(target, dir.path() / "K0002.pin");
	std::ofstream(dir.path() / "K0003.pin") << "refusals=0\npending=0\npaused_until=x\n";
	for (const char *serial : {"K0001", "K0002", "K0003"}) {
		SCOPED_TRACE(serial);
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(rig.wrong_pin(serial), Verdict::present);
		EXPECT_EQ(rig.wrong_pin(serial), Verdict::paused);
	}
	std::ifstream in(target);
	std::string text;
	in >> text;
	EXPECT_EQ(text, "untouched");
}

TEST(PinGuardSettings, TheEnvironmentWithinItsRanges)
{
	struct Case {
		const char *refusals, *pause, *kept;
		int want_refusals, want_pause, want_kept;
	} cases[] = {
		{"", "", "", 3, 120, 3},
		{"5", "30", "0", 5, 30, 0},
		{"0", "0", "-1", 3, 120, 3},
		{"2x", "99999999", "101", 3, 120, 3},
		{"100", "86400", "100", 100, 86400, 100},
	};
	for (const Case &c : cases) {
		qel::test::ScopedEnvironment env;
		env.set("QEL_PIN_REFUSALS", c.refusals);
		env.set("QEL_PIN_PAUSE_SECONDS", c.pause);
		env.set("QEL_PIN_TRIES_KEPT", c.kept);
		const PinGuardSettings settings = PinGuardSettings::from_environment();
		EXPECT_EQ(settings.refusals, c.want_refusals) << c.refusals;
		EXPECT_EQ(settings.pause.count(), c.want_pause) << c.pause;
		EXPECT_EQ(settings.tries_kept, c.want_kept) << c.kept;
	}
}

} // namespace
