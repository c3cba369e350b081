// The PIN guard of the services: pauses after refused PINs, counted per
// asker, the tries it keeps on a key for the person at it, its state shared
// by processes through a file, and that file attacked or out of reach.
#include "services/keys/PinGuard.h"

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace {

using namespace std::chrono_literals;
using qel::services::PinAdmission;
using qel::services::PinAsker;
using qel::services::PinGuard;
using qel::services::PinGuardSettings;
using Verdict = PinAdmission::Verdict;

const PinAsker page{"origin https://a.example"};
const PinAsker other_page{"origin https://b.example"};
const PinAsker programs{"user 1000"};
const PinAsker person{"user 1000", true};

// A guard over the folder with keys whose tries the test sets, on a clock
// the test turns.
struct GuardRig {
	explicit GuardRig(std::filesystem::path folder, PinGuardSettings settings = {})
		: guard(
			  std::move(folder), settings,
			  [this](std::string_view serial) -> std::optional<int> {
				  const auto found = tries.find(std::string(serial));
				  return found == tries.end() ? std::nullopt : std::optional<int>(found->second);
			  },
			  [this] { return now; })
	{
	}

	// A PIN admitted and refused by the key, as a wrong one is.
	Verdict wrong_pin(const std::string &serial, const PinAsker &asker = page)
	{
		const PinAdmission admission = guard.admit(serial, asker);
		if (admission.allowed()) {
			if (tries.count(serial))
				tries[serial]--;
			guard.refused(serial, asker);
		}
		return admission.verdict;
	}

	std::map<std::string, int> tries;
	std::chrono::milliseconds now{1000000};
	PinGuard guard;
};

TEST(PinGuard, ThreeRefusalsPauseTheAskerUntilThePausePassesOrAPinIsAccepted)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(rig.wrong_pin("K0001"), Verdict::present) << i;
	PinAdmission paused = rig.guard.admit("K0001", page);
	EXPECT_EQ(paused.verdict, Verdict::paused);
	EXPECT_EQ(paused.wait, 120s);
	EXPECT_TRUE(rig.guard.admit("K0002", page).allowed()) << "another key keeps its own count";

	rig.now += 100500ms;
	paused = rig.guard.admit("K0001", page);
	EXPECT_EQ(paused.verdict, Verdict::paused);
	EXPECT_EQ(paused.wait, 20s) << "the seconds left, rounded up";
	rig.now += 19500ms;
	ASSERT_TRUE(rig.guard.admit("K0001", page).allowed()) << "the pause passed";
	rig.guard.accepted("K0001", page);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(rig.wrong_pin("K0001"), Verdict::present) << "a PIN accepted starts the count again";
	EXPECT_EQ(rig.wrong_pin("K0001"), Verdict::paused);
	rig.guard.plugged_again("K0001");
	EXPECT_TRUE(rig.guard.admit("K0001", page).allowed()) << "the key plugged in again";
}

// A hostile page's wrong PINs pause that page alone, however often it
// comes back: the person's other pages and programs go on.
TEST(PinGuard, EachAskerHasItsOwnPause)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	for (int round = 0; round < 3; ++round) {
		for (int i = 0; i < 5; ++i)
			rig.wrong_pin("K0001", page);
		EXPECT_EQ(rig.guard.admit("K0001", page).verdict, Verdict::paused) << round;
		for (const PinAsker &asker : {other_page, programs, person}) {
			SCOPED_TRACE(asker.name);
			const PinAdmission admission = rig.guard.admit("K0001", asker);
			EXPECT_TRUE(admission.allowed());
			rig.guard.withdrawn("K0001", asker);
		}
		rig.now += 121s;
	}
	for (int i = 0; i < 2; ++i)
		rig.wrong_pin("K0001", programs);
	EXPECT_TRUE(rig.guard.admit("K0001", person).allowed()) << "a person at a prompt counts as this user's programs";
	rig.guard.refused("K0001", person);
	EXPECT_EQ(rig.guard.admit("K0001", programs).verdict, Verdict::paused);
	EXPECT_TRUE(rig.guard.admit("K0001", page).allowed());
}

// Pages flood a key through any number of pulls and plugs: it never goes
// below the tries kept. The try a plug grants is a person's, from a PIN
// prompt; a page that asks is told so.
TEST(PinGuard, OnlyAPersonAtAPromptTakesAKeyBelowTheTriesKept)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	rig.tries["K0001"] = 10;
	int presented = 0;
	for (int cycle = 0; cycle < 6; ++cycle) {
		for (int round = 0; round < 3; ++round) {
			for (const PinAsker &asker : {page, other_page, programs})
				for (int i = 0; i < 5; ++i)
					presented += rig.wrong_pin("K0001", asker) == Verdict::present;
			rig.now += 121s;
		}
		EXPECT_EQ(rig.tries["K0001"], 3) << cycle;
		rig.guard.plugged_again("K0001");
	}
	EXPECT_EQ(presented, 7);
	const PinAdmission for_person = rig.guard.admit("K0001", page);
	EXPECT_EQ(for_person.verdict, Verdict::held_for_person);
	EXPECT_EQ(for_person.tries_left, 3);

	// Plugged in again (above), the key takes one PIN from a person at a
	// prompt, also at the tries kept; then it waits for the next plug.
	EXPECT_EQ(rig.wrong_pin("K0001", person), Verdict::present);
	EXPECT_EQ(rig.tries["K0001"], 2);
	const PinAdmission held = rig.guard.admit("K0001", person);
	EXPECT_EQ(held.verdict, Verdict::held);
	EXPECT_EQ(held.tries_left, 2);
	rig.guard.plugged_again("K0001");
	EXPECT_EQ(rig.guard.admit("K0001", page).verdict, Verdict::held_for_person) << "the plug is not the page's";
	ASSERT_TRUE(rig.guard.admit("K0001", person).allowed());
	rig.guard.accepted("K0001", person);
	rig.tries["K0001"] = 10;
	EXPECT_TRUE(rig.guard.admit("K0001", page).allowed()) << "a right PIN gave the key its tries back";

	rig.tries["K0002"] = 0;
	EXPECT_EQ(rig.guard.admit("K0002", person).verdict, Verdict::locked);
	rig.guard.plugged_again("K0002");
	EXPECT_EQ(rig.guard.admit("K0002", person).verdict, Verdict::locked) << "nothing goes to a locked key";
}

TEST(PinGuard, PinsStillOutCountAgainstTheKeyAndTheirAsker)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	rig.tries["K0001"] = 5;
	EXPECT_TRUE(rig.guard.admit("K0001", page).allowed());
	EXPECT_TRUE(rig.guard.admit("K0001", other_page).allowed());
	EXPECT_EQ(rig.guard.admit("K0001", programs).verdict, Verdict::held_for_person) << "5 tries, 2 still out, 3 kept";
	rig.guard.withdrawn("K0001", page);
	rig.guard.withdrawn("K0001", other_page);
	rig.tries.erase("K0001"); // a key that does not tell its tries
	for (int i = 0; i < 3; ++i)
		EXPECT_TRUE(rig.guard.admit("K0001", page).allowed());
	EXPECT_EQ(rig.guard.admit("K0001", page).verdict, Verdict::paused) << "three out reach the refusals";
	EXPECT_TRUE(rig.guard.admit("K0001", other_page).allowed());
	rig.now += 61s;
	EXPECT_TRUE(rig.guard.admit("K0001", page).allowed()) << "the outcomes of a process that ended are not waited for";
}

// Runs body in a process of its own and returns its exit status; as root,
// the process first becomes an unprivileged user, whose folder the test's
// is, so that modes bind it.
constexpr uid_t nobody = 65534;

int in_process(const std::function<int()> &body)
{
	const pid_t child = fork();
	if (child == 0) {
		signal(SIGXFSZ, SIG_IGN);
		if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
			_exit(255);
		_exit(body());
	}
	int status = 0;
	waitpid(child, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// A folder of the test that the processes of in_process own.
struct SharedFolder {
	SharedFolder()
	{
		if (geteuid() == 0) {
			EXPECT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
		}
	}
	std::filesystem::path guard_folder() const { return dir.path() / "pin-guard"; }
	qel::test::TempDir dir;
};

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

// The runtime folder full, read-only or removed: the guard lets no PIN
// through that it cannot count, two processes together never pass more than
// the refusals of a pause, and a pause that was running still runs once the
// folder is back. A key whose state was made before the folder filled keeps
// its guard, the file having kept its room.
TEST(PinGuard, WithoutItsStateTheGuardLetsNoPinThrough)
{
	enum class Fault { none, full, read_only, removed };
	struct Case {
		const char *what;
		Fault fault;
		bool pause_before; // the page's pause running when the fault comes
		int presented;     // of the page's PINs, by both processes
		Verdict page_then, other_then;
	} cases[] = {
		{"no state yet", Fault::none, false, 3, Verdict::paused, Verdict::present},
		{"full, the state made before", Fault::full, true, 0, Verdict::paused, Verdict::present},
		{"full, no state yet", Fault::full, false, 0, Verdict::unguarded, Verdict::unguarded},
		{"read-only", Fault::read_only, true, 0, Verdict::unguarded, Verdict::unguarded},
		{"removed", Fault::removed, true, 0, Verdict::unguarded, Verdict::unguarded},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		SharedFolder shared;
		const auto folder = shared.guard_folder();
		const auto state = folder / "K0001.pin";
		ASSERT_EQ(in_process([&] {
			GuardRig rig(folder);
			if (mkdir(folder.c_str(), 0700) != 0)
				return 1;
			for (int i = 0; c.pause_before && i < 3; ++i)
				rig.wrong_pin("K0001");
			return 0;
		}),
			0);
		if (c.fault == Fault::removed)
			std::filesystem::remove_all(folder);
		if (c.fault == Fault::read_only) {
			chmod(state.c_str(), 0400);
			chmod(folder.c_str(), 0500);
		}
		// Each process: the page's wrong PINs, then what the page and
		// another page are told.
		const auto flood = [&] {
			if (c.fault == Fault::full) {
				const rlimit limit{4096, 4096};
				setrlimit(RLIMIT_FSIZE, &limit);
			}
			GuardRig rig(folder);
			int presented = 0;
			for (int i = 0; i < 6; ++i)
				presented += rig.wrong_pin("K0001") == Verdict::present;
			const bool told = rig.guard.admit("K0001", page).verdict == c.page_then &&
				rig.guard.admit("K0001", other_page).verdict == c.other_then;
			return told ? presented : 100;
		};
		const pid_t first = fork();
		if (first == 0)
			_exit(in_process(flood));
		const int second = in_process(flood);
		int status = 0;
		waitpid(first, &status, 0);
		ASSERT_TRUE(WIFEXITED(status));
		ASSERT_LT(second, 100) << "what the pages are told";
		ASSERT_LT(WEXITSTATUS(status), 100) << "what the pages are told";
		EXPECT_EQ(second + WEXITSTATUS(status), c.presented);

		chmod(folder.c_str(), 0700);
		chmod(state.c_str(), 0600);
		if (c.pause_before && c.fault != Fault::removed) {
			EXPECT_EQ(in_process([&] {
				GuardRig rig(folder);
				return int(rig.guard.admit("K0001", page).verdict);
			}),
				int(Verdict::paused))
				<< "the pause still runs";
		}
	}
}

// What another process of the user may leave in the folder: a FIFO (which
// must not hang the service), a symbolic link (never followed): no PIN goes
// to those keys. Nonsense counts as a fresh state.
TEST(PinGuard, AStateFileReplacedLetsNoPinThrough)
{
	qel::test::TempDir dir;
	GuardRig rig(dir.path());
	ASSERT_EQ(mkfifo((dir.path() / "K0001.pin").c_str(), 0600), 0);
	const auto target = dir.path() / "elsewhere";
	std::ofstream(target) << "untouched";
	std::filesystem::create_symlink(target, dir.path() / "K0002.pin");
	std::ofstream(dir.path() / "K0003.pin") << "replugged=0\nasker=zz\nrefusals=0\n";
	for (const char *serial : {"K0001", "K0002"})
		EXPECT_EQ(rig.wrong_pin(serial), Verdict::unguarded) << serial;
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(rig.wrong_pin("K0003"), Verdict::present);
	EXPECT_EQ(rig.wrong_pin("K0003"), Verdict::paused);
	EXPECT_EQ(qel::test::read_file(target.string()), "untouched");
	EXPECT_EQ(GuardRig({}).wrong_pin("K0001"), Verdict::unguarded) << "without a folder";
}

// Another process of the user holding a key's state keeps that key's PINs
// back for a short wait only, and nothing else.
TEST(PinGuard, AStateHeldElsewhereIsWaitedForAWhileOnly)
{
	qel::test::TempDir dir;
	PinGuardSettings settings;
	settings.lock_wait = 100ms;
	GuardRig rig(dir.path(), settings);
	ASSERT_TRUE(rig.guard.admit("K0001", page).allowed());
	const int held = open((dir.path() / "K0001.pin").c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX), 0);
	EXPECT_EQ(rig.guard.admit("K0001", page).verdict, Verdict::unguarded);
	EXPECT_TRUE(rig.guard.admit("K0002", page).allowed()) << "another key";
	close(held);
	rig.guard.withdrawn("K0001", page);
	EXPECT_TRUE(rig.guard.admit("K0001", page).allowed());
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
