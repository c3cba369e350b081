// Runtime folder, named mutex, named event and event log, with a second
// process where the behaviour is about processes.
#include "tests/support/child_process.h"
#include "platform/ipc/event_log.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/runtime_dir.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace qel::platform;
using qel::test::ChildProcess;
using qel::test::TempDir;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// Generous: the machine running the tests may be loaded.
constexpr auto patience = 20s;

// lstat reports a link's own mode, not its target's; st starts zeroed, so a path lstat cannot
// reach gives mode 0.
mode_t mode_of(const std::filesystem::path &path)
{
	struct stat st
	{};
	lstat(path.c_str(), &st);
	return st.st_mode;
}

// Every test gets a runtime folder of its own through the setting; peers
// inherit it with the environment.
class IpcTest : public ::testing::Test
{
protected:
	// The folder named here does not exist yet; runtime_dir() creates it. Peers started by peer()
	// inherit the setting with the environment.
	IpcTest() { setenv("QEL_RUNTIME_DIR", run.c_str(), 1); }
	~IpcTest() override { unsetenv("QEL_RUNTIME_DIR"); }

	static ChildProcess peer(const char *kind, const std::string &name)
	{
		return ChildProcess({ QEL_IPC_PEER, kind, name });
	}

	// Declared before run, which is built from temp.path(); swapping the two would use a TempDir
	// not yet constructed.
	TempDir temp;
	std::filesystem::path run = temp.path() / "run";
};

TEST_F(IpcTest, FoldersAreMadePrivate)
{
	ASSERT_EQ(runtime_dir(), run);
	EXPECT_EQ(mode_of(run) & 07777, 0700u);

	ASSERT_EQ(private_dir("VelinMServiceWSnt"), run / "VelinMServiceWSnt");
	EXPECT_TRUE(S_ISDIR(mode_of(run / "VelinMServiceWSnt")));
	EXPECT_EQ(mode_of(run / "VelinMServiceWSnt") & 07777, 0700u);

	// Empty names, dot entries and names with a slash are all refused, so a purpose names neither
	// the runtime folder itself nor anything outside it.
	for (const char *purpose : { "", ".", "..", "a/b", "../escape" })
		EXPECT_FALSE(private_dir(purpose)) << purpose;
}

TEST_F(IpcTest, DefaultsToTheUsersRuntimeFolder)
{
	unsetenv("QEL_RUNTIME_DIR");
	const char *old = std::getenv("XDG_RUNTIME_DIR");
	// Copied because the pointer getenv returned may not stay valid once setenv changes the
	// variable; the value is put back afterwards since the environment outlives the fixture.
	std::string saved = old ? old : "";
	setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
	EXPECT_EQ(runtime_dir(), temp.path() / "qel");
	if (old)
		setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
	else
		unsetenv("XDG_RUNTIME_DIR");
}

// A folder that others could reach or swap is never used.
TEST_F(IpcTest, RefusesFoldersOthersCouldReach)
{
	std::filesystem::path real = temp.path() / "real";
	std::filesystem::create_directory(real);
	chmod(real.c_str(), 0700);
	std::filesystem::path open_folder = temp.path() / "open";
	std::filesystem::create_directory(open_folder);
	chmod(open_folder.c_str(), 0755);
	std::filesystem::path link = temp.path() / "link";
	std::filesystem::create_directory_symlink(real, link);
	std::filesystem::path file = temp.path() / "file";
	std::ofstream(file) << "x";

	// Refused in turn for a mode that lets others in, a symbolic link, a regular file and a
	// relative path; a named mutex then fails too, having no runtime folder.
	for (const std::filesystem::path &setting : { open_folder, link, file, std::filesystem::path("relative/run") })
	{
		setenv("QEL_RUNTIME_DIR", setting.c_str(), 1);
		EXPECT_FALSE(runtime_dir()) << setting;
		EXPECT_EQ(NamedMutex("m").status(), NamedMutex::Status::failed) << setting;
	}

	if (geteuid() == 0)
	{
		// Only root can give the folder to another uid; with its mode still 0700, only the owner
		// check can refuse it.
		ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
		setenv("QEL_RUNTIME_DIR", real.c_str(), 1);
		EXPECT_FALSE(runtime_dir());
	}
}

// Without a setting the folder is /tmp/qel-<uid>, which anyone can make
// first: another user's is passed over for one in the user's own home. Run
// as a user of its own (a child that switches ids), so that no other test's
// /tmp/qel-<uid> is touched.
TEST_F(IpcTest, ATmpFolderTakenByAnotherUserGivesWayToOneInTheHome)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "switching users needs root";
	// A per-run id: pid 1234567 gives 200000 + 34567 = 234567; every id falls in 200000 to 299999.
	const uid_t user = 200000 + static_cast<uid_t>(getpid() % 100000);
	const std::filesystem::path shared = "/tmp/qel-" + std::to_string(user);
	const std::filesystem::path home = temp.path() / "home";
	std::filesystem::create_directory(home);
	ASSERT_EQ(chown(home.c_str(), user, user), 0);
	// Lets the switched user pass through the test folder to reach its home inside it.
	ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
	qel::test::ScopedEnvironment env;
	env.unset("QEL_RUNTIME_DIR");
	env.unset("XDG_RUNTIME_DIR");
	env.set("HOME", home.string());

	// What runtime_dir() gives the user, asked in a child running as it.
	const auto asked = [&] {
		int ends[2];
		EXPECT_EQ(pipe(ends), 0);
		const pid_t child = fork();
		if (child == 0)
		{
			close(ends[0]);
			std::string answer = "(none)";
			// The group is changed first: once the user id is no longer root, setresgid would be
			// refused. Any failure, or no folder from runtime_dir(), leaves the answer (none).
			if (setresgid(user, user, user) == 0 && setresuid(user, user, user) == 0)
				if (const auto folder = runtime_dir())
					answer = folder->string();
			(void)!write(ends[1], answer.data(), answer.size());
			_exit(0);
		}
		// Closing the parent's write end lets the read loop below end at end of file once the
		// child has exited.
		close(ends[1]);
		std::string answer;
		char buffer[512];
		for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
			answer.append(buffer, static_cast<size_t>(n));
		close(ends[0]);
		waitpid(child, nullptr, 0);
		return answer;
	};

	std::filesystem::remove_all(shared);
	EXPECT_EQ(asked(), shared.string()) << "free: the usual folder";
	std::filesystem::remove_all(shared);
	std::filesystem::create_directory(shared);
	// Owned by the next uid with a private mode, so only the ownership check can turn it down.
	ASSERT_EQ(chown(shared.c_str(), user + 1, user + 1), 0);
	ASSERT_EQ(chmod(shared.c_str(), 0700), 0);
	EXPECT_EQ(asked(), (home / ".cache" / "qel" / "run").string()) << "taken by another user";
	EXPECT_EQ(mode_of(home / ".cache" / "qel" / "run") & 07777, 0700u);
	std::filesystem::remove_all(shared);
}

TEST_F(IpcTest, MutexIsHeldUntilItsHolderEnds)
{
	{
		NamedMutex first("mutex_one");
		EXPECT_EQ(first.status(), NamedMutex::Status::acquired);
		// A second object in this same process reports already_held, so the hold belongs to the
		// object, not to the process.
		EXPECT_EQ(NamedMutex("mutex_one").status(), NamedMutex::Status::already_held);
		EXPECT_EQ(NamedMutex("mutex_two").status(), NamedMutex::Status::acquired);
	}
	EXPECT_EQ(NamedMutex("mutex_one").status(), NamedMutex::Status::acquired);
	EXPECT_EQ(NamedMutex("bad/name").status(), NamedMutex::Status::failed);

	ChildProcess holder = peer("mutex", "mutex_shared");
	// Waiting for the printed status keeps the check below from racing the peer's start.
	ASSERT_TRUE(holder.wait_for_output("acquired\n", patience)) << holder.output();
	EXPECT_EQ(NamedMutex("mutex_shared").status(), NamedMutex::Status::already_held);
	ChildProcess second = peer("mutex", "mutex_shared");
	ASSERT_TRUE(second.wait_for_output("already_held\n", patience)) << second.output();

	// The kernel frees the lock of a killed holder.
	holder.kill(SIGKILL);
	holder.wait(patience);
	EXPECT_EQ(NamedMutex("mutex_shared").status(), NamedMutex::Status::acquired);
}

TEST_F(IpcTest, EventIsSetAcrossProcesses)
{
	EXPECT_FALSE(NamedEvent::exists("event_svc"));
	EXPECT_FALSE(NamedEvent::set("event_svc"));

	ChildProcess owner = peer("event", "event_svc");
	ASSERT_TRUE(owner.wait_for_output("created\n", patience)) << owner.output();
	EXPECT_TRUE(NamedEvent::exists("event_svc"));
	// Testing the event does not set it, and a second owner owns nothing.
	{
		NamedEvent again("event_svc");
		EXPECT_EQ(again.status(), NamedEvent::Status::already_exists);
		// again owns nothing; destroying it at the end of the block must leave the event existing,
		// as the next check shows.
		EXPECT_FALSE(again.is_set());
	}
	EXPECT_TRUE(NamedEvent::exists("event_svc"));
	EXPECT_FALSE(owner.wait_for_output("set\n", 100ms));

	EXPECT_TRUE(NamedEvent::set("event_svc"));
	EXPECT_TRUE(owner.wait_for_output("set\n", patience)) << owner.output();
	// The peer's wait loop gives way once is_set() turns true, so it prints set and returns 0.
	EXPECT_EQ(owner.wait(patience), 0);

	// An owner that ended in order takes its FIFO with it.
	EXPECT_FALSE(NamedEvent::exists("event_svc"));
	EXPECT_FALSE(std::filesystem::exists(run / "event_svc.event"));
}

TEST_F(IpcTest, CrashedOwnersEventCountsAsAbsent)
{
	ChildProcess owner = peer("event", "event_svc");
	ASSERT_TRUE(owner.wait_for_output("created\n", patience)) << owner.output();
	owner.kill(SIGKILL);
	owner.wait(patience);

	// A killed owner leaves its FIFO behind, yet exists() and set() treat the event as absent, so
	// they need a live owner, not just the file.
	ASSERT_TRUE(std::filesystem::is_fifo(run / "event_svc.event"));
	EXPECT_FALSE(NamedEvent::exists("event_svc"));
	EXPECT_FALSE(NamedEvent::set("event_svc"));

	NamedEvent event("event_svc");
	// A new owner takes the name over the stale FIFO as created.
	ASSERT_EQ(event.status(), NamedEvent::Status::created);
	EXPECT_TRUE(NamedEvent::exists("event_svc"));
	EXPECT_FALSE(event.is_set());
	pollfd wait{ event.wait_handle(), POLLIN, 0 };
	EXPECT_EQ(poll(&wait, 1, 0), 0) << "a test of the event does not wake its owner";
	ChildProcess setter = peer("event", "event_svc");
	ASSERT_TRUE(setter.wait_for_output("already_exists\n", patience)) << setter.output();
	EXPECT_TRUE(NamedEvent::set("event_svc"));
	EXPECT_TRUE(NamedEvent::set("event_svc"));
	EXPECT_EQ(poll(&wait, 1, 0), 1);
	EXPECT_TRUE(event.is_set());
	EXPECT_TRUE(event.is_set()) << "a manual-reset event stays set";
}

TEST_F(IpcTest, EventLogFileKeepsOneLinePerEvent)
{
	std::string file = temp.file("events.log");
	setenv("QEL_EVENT_LOG_FILE", file.c_str(), 1);
	report_event("qelServiceWS", EventType::error, "StartServiceCtrlDispatcher failed with 1063");
	// A newline in a message would start a forged second entry; the checks show it turned into a
	// space, keeping one line per event.
	report_event("VelinMServiceWS", EventType::information, "forged\n2026 other[1] error: line");
	unsetenv("QEL_EVENT_LOG_FILE");

	std::string log = qel::test::read_file(file);
	EXPECT_THAT(log,
		HasSubstr(" qelServiceWS[" + std::to_string(getpid()) +
			"] error: StartServiceCtrlDispatcher failed with 1063\n"));
	EXPECT_THAT(log, HasSubstr("] information: forged 2026 other[1] error: line\n"));
	EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
	// The log file is readable and writable by its owner only.
	EXPECT_EQ(mode_of(file) & 07777, 0600u);
}

} // namespace
