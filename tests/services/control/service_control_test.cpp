// Service control: the command line, the supervisor end to end, the systemd
// backend through a recording systemctl, and service mode under either.
#include "tests/support/child_process.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/user_account.h"
#include "tests/support/notify_socket.h"
#include "services/control/run_program.h"
#include "tests/support/scoped_environment.h"
#include "services/control/service_control.h"
#include "services/control/service_manager.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace qel::services;
using namespace std::chrono_literals;
using qel::test::ChildProcess;
using qel::test::NotifySocket;
using qel::test::ProgramRun;
using qel::test::read_file_if_any;
using qel::test::ScopedEnvironment;
using qel::test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Generous: the machine running the tests may be loaded.
constexpr auto patience = 20s;

// Permission bits of the path itself, setuid, setgid and sticky included, so 0700u means exactly
// rwx for the owner. lstat reports a symbolic link's own mode, not its target's.
mode_t mode_of(const fs::path &path)
{
	// Zeroed first, so a path that lstat cannot read reports mode 0 and the comparison in the test
	// fails.
	struct stat st {};
	lstat(path.c_str(), &st);
	return st.st_mode & 07777;
}

std::string current_user()
{
	// The installs below write this name as the service's user, so service.conf and the unit's
	// User= line are compared against it.
	return getpwuid(geteuid())->pw_name;
}

// The last of --install, --uninstall, --start, --stop and --debug decides the mode, and no
// argument at all means service mode. For {"--debug", "--stop", "extra"} the result is stop,
// because "extra" selects nothing and --stop is the last argument that does. Wrong case, a single
// dash and an empty string select nothing, which is why the final case is console.
TEST(CommandLine, LastSelectingArgumentWins)
{
	const struct {
		std::vector<const char *> arguments;
		ServiceMode mode;
	} cases[] = {
		{{}, ServiceMode::service},
		{{"--install"}, ServiceMode::install},
		{{"--uninstall"}, ServiceMode::uninstall},
		{{"--start"}, ServiceMode::start},
		{{"--stop"}, ServiceMode::stop},
		{{"--debug"}, ServiceMode::console},
		{{"--install", "--start"}, ServiceMode::start},
		{{"--start", "--install"}, ServiceMode::install},
		{{"--stop", "--debug"}, ServiceMode::console},
		{{"--debug", "--stop", "extra"}, ServiceMode::stop},
		{{"extra", "--uninstall", "-install"}, ServiceMode::uninstall},
		// Arguments that select nothing mean console mode.
		{{"extra"}, ServiceMode::console},
		{{"--INSTALL", "install", ""}, ServiceMode::console},
	};
	for (const auto &c : cases) {
		// argv[0] is the program's own name, so argc counts it: one argument gives argc 2.
		std::vector<const char *> argv = {"program"};
		argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
		EXPECT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data()), c.mode)
			<< ::testing::PrintToString(c.arguments);
	}
}

TEST(RunProgram, ReturnsStatusAndOutputOnceTheProgramEnds)
{
	// The second flag asks for a PATH search and the third for captured output. Standard error
	// lands in the same output, in the order written, and the shell's exit code 3 comes back as
	// status while error stays 0 because the program did start.
	ProgramOutcome said = run_program({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, false, true);
	EXPECT_EQ(said.error, 0);
	EXPECT_EQ(said.status, 3);
	EXPECT_EQ(said.output, "out\nerr\n");

	// A child left behind keeps the output open: the run ends with its program.
	auto started = std::chrono::steady_clock::now();
	// The background sleep inherits the output pipe and holds it open for 4 s. The run still ends
	// in under 3 s, so it ends when the shell exits rather than when the output closes, and
	// "after" is already in because it is echoed before the shell exits.
	ProgramOutcome left = run_program({"/bin/sh", "-c", "echo before; sleep 4 & echo after"}, false, true);
	EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
	EXPECT_EQ(left.output, "before\nafter\n");
	EXPECT_TRUE(left.succeeded());

	// "sh" has no slash, so without the search flag it is not found and error is ENOENT. With the
	// flag it runs, and the third flag false means no output is kept.
	EXPECT_EQ(run_program({"sh", "-c", "exit 0"}, false, true).error, ENOENT) << "no search without asking";
	EXPECT_TRUE(run_program({"sh", "-c", "exit 0"}, true, false).succeeded());
	// A program ended by a signal has no exit code, so status reads -1. An empty argument list
	// fails to start with ENOENT.
	EXPECT_EQ(run_program({"/bin/sh", "-c", "kill -9 $$"}, false, false).status, -1);
	EXPECT_EQ(run_program({}, false, false).error, ENOENT);

	// A program still running at the time limit is killed, with the children
	// that keep its output open; one that ends in time is not.
	started = std::chrono::steady_clock::now();
	// The fourth argument is a time limit. At 300 ms the shell is still in its foreground sleep,
	// so it is killed together with the background sleep holding the pipe. The run ending well
	// under 5 s shows that child did not keep it open, and the line printed before the kill is
	// kept.
	ProgramOutcome kept = run_program({"/bin/sh", "-c", "echo running; sleep 30 & sleep 30"}, false, true, 300ms);
	EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
	EXPECT_TRUE(kept.killed);
	EXPECT_EQ(kept.status, -1);
	EXPECT_EQ(kept.output, "running\n");
	// Exiting with 4 well inside 5 s leaves killed false and the real status intact.
	ProgramOutcome ended = run_program({"/bin/sh", "-c", "exit 4"}, false, false, 5s);
	EXPECT_FALSE(ended.killed);
	EXPECT_EQ(ended.status, 4);
}

// A copy of the test service in a folder whose name has blanks, with its
// settings pointing into the test's own folder.
class ServiceTest : public ::testing::Test
{
protected:
	// The registry, event log and runtime folder all point into the test's temporary folder, and
	// the supervisor backend runs the service as the current user. A 300 ms step replaces the test
	// service's default of 100 ms. NOTIFY_SOCKET is removed so the program does not report as if
	// under systemd unless NotifyTest sets it.
	ServiceTest()
	{
		fs::create_directories(program.parent_path());
		fs::copy_file(QEL_TEST_SERVICE, program);
		env.set("QEL_SERVICE_DIR", (temp.path() / "services").string());
		env.set("QEL_EVENT_LOG_FILE", temp.file("events.log"));
		env.set("QEL_RUNTIME_DIR", temp.file("run"));
		env.set("QEL_SERVICE_BACKEND", "supervisor");
		env.set("QEL_SERVICE_USER", current_user());
		env.set("QEL_TEST_STEP_MS", "300");
		env.unset("NOTIFY_SOCKET");
		env.unset("QEL_SERVICE_RUN_DIR");
		env.unset("QEL_TEST_FAIL_START");
	}
	// No daemon outlives a test, whatever it left running.
	~ServiceTest() override { qel::platform::NamedEvent::set(registration() / "run", "control"); }

	ProgramRun run(std::vector<std::string> arguments)
	{
		// The copied program goes in as argv[0], so callers pass only the arguments.
		arguments.insert(arguments.begin(), program.string());
		return qel::test::run_program(arguments);
	}

	// Holds service.conf and the run folder with the status file and console.log.
	fs::path registration() const { return temp.path() / "services" / "qelTestService"; }

	// The state the configured manager reports: its name, or the error.
	std::string query()
	{
		int error = 0;
		// The backend comes from QEL_SERVICE_BACKEND as set at the time of the call. A failure to
		// make the manager or to query it comes back as "error N", e.g. "error" followed by
		// ENOENT's number when nothing is installed.
		std::unique_ptr<ServiceManager> manager = make_service_manager(error);
		ServiceState state;
		if (!error)
			error = manager->query("qelTestService", state);
		return error ? "error " + std::to_string(error) : state_name(state);
	}
	// The restarting note the configured manager reads.
	std::string restarting()
	{
		int error = 0;
		std::unique_ptr<ServiceManager> manager = make_service_manager(error);
		// An empty string means no note; a manager that cannot be made gives "error N" instead.
		return manager ? manager->restarting("qelTestService") : "error " + std::to_string(error);
	}
	std::string events() const { return read_file_if_any(temp.path() / "events.log"); }

	// The state in the status file once it is the one wanted.
	std::map<std::string, std::string> wait_for_state(const std::string &state)
	{
		// Polls the status file every 5 ms. On timeout it returns the last fields it read, so
		// callers check the state themselves.
		auto end = std::chrono::steady_clock::now() + patience;
		std::map<std::string, std::string> fields;
		do {
			// Cleared each round so keys from an earlier read of the file do not survive into this
			// one.
			fields.clear();
			std::istringstream in(read_file_if_any(registration() / "run" / "status"));
			for (std::string line; std::getline(in, line);)
				if (size_t equals = line.find('='); equals != std::string::npos)
					fields[line.substr(0, equals)] = line.substr(equals + 1);
			// operator[] inserts an empty state when the key is missing, so an absent or empty
			// file simply fails the comparison.
			if (fields["state"] == state)
				break;
			std::this_thread::sleep_for(5ms);
		} while (std::chrono::steady_clock::now() < end);
		return fields;
	}

	bool wait_for_console(const std::string &text)
	{
		auto end = std::chrono::steady_clock::now() + patience;
		// console.log collects the service's output under the supervisor. It is searched anywhere
		// in the file, so the text must carry enough context to be unique.
		while (read_file_if_any(registration() / "run" / "console.log").find(text) == std::string::npos) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::this_thread::sleep_for(5ms);
		}
		return true;
	}

	// Declared before program, whose initializer uses temp.path(); members are initialized in
	// declaration order.
	TempDir temp;
	fs::path program = temp.path() / "program files" / "qel service";
	ScopedEnvironment env;
};

TEST_F(ServiceTest, SupervisorInstallsStartsStopsAndRemoves)
{
	// Before the install the registration folder does not exist, and the supervisor reports that
	// as ENOENT.
	EXPECT_EQ(query(), "error " + std::to_string(ENOENT));
	ProgramRun install = run({"--install"});
	EXPECT_EQ(install.output, "Service installed successfully\n");
	EXPECT_EQ(query(), "stopped");
	EXPECT_EQ(install.status, 0);
	EXPECT_EQ(read_file_if_any(registration() / "service.conf"),
		"path=" + program.string() + "\nuser=" + current_user() + "\n");
	EXPECT_EQ(mode_of(registration() / "run"), 0700u);

	// A second install fails with EEXIST, yet the exit status stays 0: the failure is reported
	// only in the output.
	ProgramRun again = run({"--install"});
	EXPECT_EQ(again.output, "CreateService failed (" + std::to_string(EEXIST) + ")\n");
	EXPECT_EQ(again.status, 0);

	ProgramRun start = run({"--start"});
	EXPECT_EQ(start.output, "");
	EXPECT_EQ(start.status, 0);
	std::map<std::string, std::string> running = wait_for_state("running");
	EXPECT_EQ(running["state"], "running");
	// Once running, the supervisor reports that only a stop is accepted and the progress counter
	// is back to 0.
	EXPECT_EQ(running["controls_accepted"], "stop");
	EXPECT_EQ(running["check_point"], "0");
	EXPECT_EQ(query(), "running");
	// The trailing blank, matching "start pid=%d uid=%d" in the test service, stops a pid such as
	// 12 from matching a line for 123.
	ASSERT_TRUE(wait_for_console("start pid=" + running["pid"] + " "))
		<< read_file_if_any(registration() / "run" / "console.log");
	EXPECT_TRUE(wait_for_console("stepping\n"));
	// The status file is readable by its owner only, inside a run folder that is 0700.
	EXPECT_EQ(mode_of(registration() / "run" / "status"), 0600u);

	// A stop is answered within one step (300 ms) and 30 ms; the margin is
	// for a loaded machine and the stop program's own start.
	auto asked = std::chrono::steady_clock::now();
	// The stop command returns at once; the time is measured up to the moment the status file says
	// stopped.
	ProgramRun stop = run({"--stop"});
	EXPECT_EQ(stop.output, "");
	EXPECT_EQ(wait_for_state("stopped")["state"], "stopped");
	// 330 ms is one 300 ms step plus 30 ms; the 3 s margin covers a loaded machine and the start
	// of the stop program.
	EXPECT_LT(std::chrono::steady_clock::now() - asked, 330ms + 3s);
	// "stepping" is printed on the first step only, so "stop" right after it shows the stop
	// routine ran after the steps had begun.
	EXPECT_TRUE(wait_for_console("stepping\nstop\n"));
	EXPECT_EQ(query(), "stopped");

	// Stopping a service that is already stopped prints nothing and exits 0.
	ProgramRun stop_again = run({"--stop"});
	EXPECT_EQ(stop_again.output, "");
	EXPECT_EQ(stop_again.status, 0);

	ProgramRun uninstall = run({"--uninstall"});
	EXPECT_EQ(uninstall.output, "Service deleted successfully\n");
	EXPECT_FALSE(fs::exists(registration()));
	EXPECT_EQ(query(), "error " + std::to_string(ENOENT));
	// With the registration gone, an uninstall fails with ENOENT and a stop stays silent.
	ProgramRun uninstall_again = run({"--uninstall"});
	EXPECT_EQ(uninstall_again.output, "OpenService failed (" + std::to_string(ENOENT) + ")\n");
	EXPECT_EQ(run({"--stop"}).output, "");
	// Across the whole sequence, no start was logged as failed.
	EXPECT_THAT(events(), Not(HasSubstr("start service failed!")));
}

// A controller reads the note of a running service where it reads its
// state; a stopped service has none.
TEST_F(ServiceTest, SupervisorKeepsTheRestartingNoteForItsController)
{
	ASSERT_EQ(run({"--install"}).output, "Service installed successfully\n");
	EXPECT_EQ(restarting(), "");
	// Set before --start so the daemon inherits it. The test service gives the note only after its
	// first step, hence the poll below.
	env.set("QEL_TEST_RESTARTING", "worker ended 3 times");
	EXPECT_EQ(run({"--start"}).output, "");
	auto end = std::chrono::steady_clock::now() + patience;
	while (restarting().empty() && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(5ms);
	EXPECT_EQ(restarting(), "worker ended 3 times");
	EXPECT_EQ(query(), "running");
	run({"--stop"});
	EXPECT_EQ(wait_for_state("stopped")["state"], "stopped");
	EXPECT_TRUE(wait_for_console("stop\n"));
	// The note can outlast the stopped state for a moment, so this loop polls until it is cleared.
	end = std::chrono::steady_clock::now() + patience;
	while (!restarting().empty() && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(5ms);
	EXPECT_EQ(restarting(), "");
	run({"--uninstall"});
}

TEST_F(ServiceTest, LastSelectingArgumentWinsOnTheCommandLine)
{
	// --install comes last, so the service is only installed. No status file proves nothing was
	// started.
	EXPECT_EQ(run({"--start", "--install"}).output, "Service installed successfully\n");
	EXPECT_FALSE(fs::exists(registration() / "run" / "status")) << "installed, not started";

	// --start comes last, so the installed service starts and nothing is printed.
	EXPECT_EQ(run({"--install", "--start"}).output, "");
	EXPECT_EQ(wait_for_state("running")["state"], "running");

	// Starting a running service fails quietly, to the debug output only.
	EXPECT_EQ(run({"--start", "other"}).output, "");
	// The event log records the failed start at debug level, while the command's own output stays
	// empty.
	EXPECT_THAT(events(), HasSubstr("] debug: start service failed!\n"));

	EXPECT_EQ(run({"--debug", "--stop"}).output, "");
	EXPECT_EQ(wait_for_state("stopped")["state"], "stopped");

	// Both argument lists select console mode, which runs in the foreground until ended. That is
	// why each runs as a child process and wait(0ms) must report it still running.
	for (std::vector<std::string> console : {std::vector<std::string>{"--stop", "--debug"}, {"other"}}) {
		console.insert(console.begin(), program.string());
		ChildProcess child(console);
		EXPECT_TRUE(child.wait_for_output("stepping\n", patience)) << child.output();
		EXPECT_FALSE(child.wait(0ms)) << "console mode runs until it is ended";
	}
}

TEST_F(ServiceTest, RunWithoutArgumentOutsideAServiceManagerWritesTheEvent)
{
	// No arguments means service mode, and outside a service manager the dispatcher call fails
	// with ENOTCONN. The error is logged under the service's name while the exit status stays 0,
	// and nothing is printed because the start routine never ran.
	ProgramRun lone = run({});
	EXPECT_EQ(lone.status, 0);
	EXPECT_EQ(lone.output, "") << "the service's routines never ran";
	EXPECT_THAT(events(), HasSubstr(" qelTestService["));
	EXPECT_THAT(events(),
		HasSubstr("] error: StartServiceCtrlDispatcher failed with " + std::to_string(ENOTCONN) + "\n"));

	// Without an install there is nothing to start; the failure goes only to the debug log.
	EXPECT_EQ(run({"--start"}).output, "") << "not installed";
	EXPECT_THAT(events(), HasSubstr("] debug: start service failed!\n"));
}

// A root install once ran as the shared account "nobody", so any process of
// that account on the service's port was trusted by its clients. It runs as
// a system account of our own now, made by --install when it is missing.
TEST_F(ServiceTest, SupervisorRunsARootInstallAsAnAccountOfItsOwn)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "only root can hand a service to another account";
	// The account must reach the program and its run folder.
	chmod(temp.path().c_str(), 0755);
	// The service account must get through both folders to reach the program.
	chmod(program.parent_path().c_str(), 0755);
	// With no user configured, a root install falls back to the service's own account and creates
	// it when it is missing.
	env.unset("QEL_SERVICE_USER");

	EXPECT_EQ(run({"--install"}).output, "Service installed successfully\n");
	const struct passwd *account = getpwnam(qel::platform::service_account_name);
	ASSERT_NE(account, nullptr);
	const uid_t uid = account->pw_uid;
	// Below 1000 is the system account range, and the nologin shell means no one can log in as it.
	// A uid different from nobody's shows it is not shared.
	EXPECT_LT(uid, 1000u) << "a system account";
	EXPECT_STREQ(account->pw_shell, "/usr/sbin/nologin");
	EXPECT_NE(qel::platform::account_id("nobody"), uid);
	EXPECT_THAT(read_file_if_any(registration() / "service.conf"),
		HasSubstr(std::string("user=") + qel::platform::service_account_name + "\n"));
	struct stat run_folder {};
	// The run folder belongs to the service account, so the daemon can write its status there
	// after dropping root.
	ASSERT_EQ(lstat((registration() / "run").c_str(), &run_folder), 0);
	EXPECT_EQ(run_folder.st_uid, uid);
	EXPECT_EQ(run_folder.st_mode & 07777, 0700u);

	EXPECT_EQ(run({"--start"}).output, "");
	EXPECT_EQ(wait_for_state("running")["state"], "running");
	// The test service prints its real uid. The blank before the field and the newline after it
	// make the whole number match.
	EXPECT_TRUE(wait_for_console(" uid=" + std::to_string(uid) + "\n"))
		<< read_file_if_any(registration() / "run" / "console.log");
	run({"--stop"});
	EXPECT_TRUE(wait_for_console("stop\n"));
	EXPECT_EQ(run({"--uninstall"}).output, "Service deleted successfully\n");
}

// systemctl as the tests see it: it logs its arguments, talks on both
// outputs (a "show" prints QEL_TEST_ACTIVE_STATE), and fails when
// QEL_TEST_SYSTEMCTL_FAIL is set.
class SystemdTest : public ServiceTest
{
protected:
	// The fake systemctl goes first on PATH, so the backend finds it before any real one. Each
	// call appends its arguments as one line to the log. "show" prints QEL_TEST_ACTIVE_STATE, and
	// other commands write to both outputs, which must never reach the program's own output. The
	// script's last test makes it exit 1 whenever QEL_TEST_SYSTEMCTL_FAIL is set.
	SystemdTest()
	{
		fs::create_directories(temp.path() / "bin");
		fs::create_directories(units);
		std::ofstream(temp.path() / "bin" / "systemctl")
			<< "#!/bin/sh\n"
			   "echo \"$*\" >> \"$QEL_TEST_SYSTEMCTL_LOG\"\n"
			   "if [ \"$1\" = show ]; then echo \"$QEL_TEST_ACTIVE_STATE\"; else echo talk; echo more talk >&2; fi\n"
			   "[ -z \"$QEL_TEST_SYSTEMCTL_FAIL\" ]\n";
		chmod((temp.path() / "bin" / "systemctl").c_str(), 0755);
		env.set("PATH", (temp.path() / "bin").string() + ":" + std::getenv("PATH"));
		env.set("QEL_TEST_SYSTEMCTL_LOG", temp.file("systemctl.log"));
		env.set("QEL_SERVICE_BACKEND", "systemd");
		env.set("QEL_SYSTEMD_UNIT_DIR", units.string());
	}

	// The calls made since the last look.
	std::string calls()
	{
		// Returns only what was appended since the previous call and moves seen_ to the end. After
		// an install logs "daemon-reload\nenable …\n", the next call returns just the lines the
		// next command added.
		std::string log = read_file_if_any(temp.path() / "systemctl.log");
		std::string fresh = log.substr(seen_);
		seen_ = log.size();
		return fresh;
	}

	fs::path units = temp.path() / "units";
	fs::path unit = units / "qelTestService.service";

private:
	// Offset into the log up to which calls have already been returned.
	size_t seen_ = 0;
};

TEST_F(SystemdTest, WritesTheUnitAndCallsSystemctl)
{
	// Blanks, specifier and variable signs in the path stay literal.
	fs::path odd = temp.path() / "program files" / "qel 100% $service";
	// The blank, '%' and '$' must come out literal in ExecStart, so the expected unit has the path
	// quoted, '%' doubled to "%%" and '$' doubled to "$$", systemd's escapes for specifiers and
	// variables.
	fs::copy_file(program, odd);
	program = odd;

	EXPECT_EQ(run({"--install"}).output, "Service installed successfully\n");
	// Type=notify makes systemd wait for the READY message that NotifyTest checks. The runtime
	// folder is made 0700 under %t and passed to the service through QEL_RUNTIME_DIR.
	EXPECT_EQ(read_file_if_any(unit),
		"[Unit]\n"
		"Description=qelTestService\n"
		"\n"
		"[Service]\n"
		"Type=notify\n"
		"ExecStart=\"" +
			(temp.path() / "program files" / "qel 100%% $$service").string() +
			"\"\n"
			"User=" +
			current_user() +
			"\n"
			"UMask=0077\n"
			"RuntimeDirectory=qelTestService\n"
			"RuntimeDirectoryMode=0700\n"
			"Environment=QEL_RUNTIME_DIR=%t/qelTestService\n"
			"\n"
			"[Install]\n"
			"WantedBy=multi-user.target\n");
	EXPECT_EQ(mode_of(unit), 0644u);
	// The unit is reloaded before it is enabled, so systemd already knows it.
	EXPECT_EQ(calls(), "daemon-reload\nenable qelTestService.service\n");

	// The existing unit file is enough to refuse with EEXIST; systemctl is not called at all.
	EXPECT_EQ(run({"--install"}).output, "CreateService failed (" + std::to_string(EEXIST) + ")\n");
	EXPECT_EQ(calls(), "");

	EXPECT_EQ(run({"--start"}).output, "");
	// --no-block makes systemctl queue the job and return without waiting for the start or stop to
	// finish.
	EXPECT_EQ(calls(), "start --no-block qelTestService.service\n");
	EXPECT_EQ(run({"--stop"}).output, "");
	EXPECT_EQ(calls(), "stop --no-block qelTestService.service\n");

	EXPECT_EQ(run({"--uninstall"}).output, "Service deleted successfully\n");
	// Disabled first, then removed and reloaded, so systemd stops tracking a unit whose file is
	// gone.
	EXPECT_EQ(calls(), "disable qelTestService.service\ndaemon-reload\n");
	EXPECT_FALSE(fs::exists(unit));
	EXPECT_EQ(run({"--uninstall"}).output, "OpenService failed (" + std::to_string(ENOENT) + ")\n");
	EXPECT_EQ(run({"--stop"}).output, "");
	// Neither the failed uninstall nor the stop without a unit called systemctl.
	EXPECT_EQ(calls(), "");
}

TEST_F(SystemdTest, QueriesTheActiveStateOfTheUnit)
{
	// Without a unit file the query fails with ENOENT and never calls systemctl.
	EXPECT_EQ(query(), "error " + std::to_string(ENOENT)) << "no unit";
	EXPECT_EQ(calls(), "");
	// Any unit file counts as installed; from here the state comes from systemctl.
	std::ofstream(unit) << "[Service]\n";
	const struct {
		const char *active;
		std::string state;
	} cases[] = {
		{"active", "running"},
		{"reloading", "running"},
		{"activating", "start_pending"},
		{"deactivating", "stop_pending"},
		{"inactive", "stopped"},
		{"failed", "stopped"},
		{"maintenance", "error " + std::to_string(EPROTO)},
	};
	// Each query is one "show" of ActiveState. reloading counts as running and failed as stopped,
	// and a value outside the table, such as maintenance, is EPROTO.
	for (const auto &c : cases) {
		env.set("QEL_TEST_ACTIVE_STATE", c.active);
		EXPECT_EQ(query(), c.state) << c.active;
		EXPECT_EQ(calls(), "show --property=ActiveState --value qelTestService.service\n");
	}
	env.set("QEL_TEST_SYSTEMCTL_FAIL", "1");
	// systemctl's exit status 1 becomes the error code itself.
	EXPECT_EQ(query(), "error 1");
}

// The note follows the state in the unit's status text.
TEST_F(SystemdTest, ReadsTheRestartingNoteOutOfTheStatusText)
{
	EXPECT_EQ(restarting(), "") << "no unit";
	std::ofstream(unit) << "[Service]\n";
	// The note is whatever follows "; restarting: " in the status text; a status without that
	// marker, or an empty one, gives no note.
	const struct {
		const char *status, *note;
	} cases[] = {
		{"running; restarting: worker ended 3 times in the last 60 s, last: ended with exit status 3",
			"worker ended 3 times in the last 60 s, last: ended with exit status 3"},
		{"running", ""},
		{"", ""},
	};
	for (const auto &c : cases) {
		env.set("QEL_TEST_ACTIVE_STATE", c.status);
		EXPECT_EQ(restarting(), c.note) << c.status;
		EXPECT_EQ(calls(), "show --property=StatusText --value qelTestService.service\n");
	}
	// Even though the fake still prints a status with a note, a failing systemctl yields "", so
	// output from a failed call is thrown away.
	env.set("QEL_TEST_SYSTEMCTL_FAIL", "1");
	env.set("QEL_TEST_ACTIVE_STATE", cases[0].status);
	EXPECT_EQ(restarting(), "");
}

TEST_F(SystemdTest, FailuresAreReportedWithTheirCodes)
{
	// An account that does not exist fails the install with ENOENT before any unit is written.
	env.set("QEL_SERVICE_USER", "no-such-account-of-qel");
	EXPECT_EQ(run({"--install"}).output, "CreateService failed (" + std::to_string(ENOENT) + ")\n");
	EXPECT_FALSE(fs::exists(unit));
	env.set("QEL_SERVICE_USER", current_user());

	// A failed registration takes its unit back.
	env.set("QEL_TEST_SYSTEMCTL_FAIL", "1");
	// The unit is written, the first daemon-reload fails so enable never runs, and the rollback
	// removes the unit and reloads again. That is why the log holds exactly two reloads; the
	// failed install above made no calls.
	EXPECT_EQ(run({"--install"}).output, "CreateService failed (1)\n");
	EXPECT_FALSE(fs::exists(unit));
	EXPECT_EQ(calls(), "daemon-reload\ndaemon-reload\n");

	std::ofstream(unit) << "[Service]\n";
	// With a unit present the start still fails, and the failure is only logged at debug level.
	EXPECT_EQ(run({"--start"}).output, "");
	EXPECT_THAT(events(), HasSubstr("] debug: start service failed!\n"));
	// A failed uninstall returns systemctl's code and leaves the unit file in place.
	EXPECT_EQ(run({"--uninstall"}).output, "DeleteService failed (1)\n");
	EXPECT_TRUE(fs::exists(unit));

	// A unit folder that does not exist fails before any unit work with ENOENT, and an unknown
	// backend name fails with EINVAL.
	env.set("QEL_SYSTEMD_UNIT_DIR", (temp.path() / "missing").string());
	EXPECT_EQ(run({"--install"}).output, "OpenSCManager failed (" + std::to_string(ENOENT) + ")\n");
	env.set("QEL_SERVICE_BACKEND", "upstart");
	EXPECT_EQ(run({"--uninstall"}).output, "OpenSCManager failed (" + std::to_string(EINVAL) + ")\n");
}

// Service mode under systemd, with the test as the notify socket's reader.
class NotifyTest : public ServiceTest
{
protected:
	// notify is a member, so it is built before this body runs and before any service starts: the
	// socket exists before the service can send to it.
	NotifyTest() { env.set("NOTIFY_SOCKET", temp.file("notify")); }

	// Waits up to the patience for the next datagram the service sends.
	std::string next_message() { return notify.next_message(patience); }

	NotifySocket notify{temp.file("notify")};
};

TEST_F(NotifyTest, ReportsEachStateAndStopsOnSigterm)
{
	// With no arguments the program runs in service mode, and NOTIFY_SOCKET makes it report the
	// systemd way. Starting asks for 3000000 µs, that is 3 s more, before it is ready.
	ChildProcess service({program.string()});
	EXPECT_EQ(next_message(), "STATUS=start_pending\nEXTEND_TIMEOUT_USEC=3000000\n");
	EXPECT_EQ(next_message(), "STATUS=running\nREADY=1\n");
	EXPECT_TRUE(service.wait_for_output("stepping\n", patience));

	// SIGTERM is taken as a stop request: two stop_pending reports come before stopped, the exit
	// status is 0, and the stop routine runs after the steps.
	service.kill(SIGTERM);
	EXPECT_EQ(next_message(), "STATUS=stop_pending\nSTOPPING=1\n");
	EXPECT_EQ(next_message(), "STATUS=stop_pending\nSTOPPING=1\n");
	EXPECT_EQ(next_message(), "STATUS=stopped\n");
	EXPECT_EQ(service.wait(patience), 0);
	EXPECT_THAT(service.output(), HasSubstr("stepping\nstop\n"));
}

TEST_F(NotifyTest, ReportsTheRestartingNoteBesideTheState)
{
	env.set("QEL_TEST_RESTARTING", "worker ended 3 times");
	ChildProcess service({program.string()});
	EXPECT_EQ(next_message(), "STATUS=start_pending\nEXTEND_TIMEOUT_USEC=3000000\n");
	EXPECT_EQ(next_message(), "STATUS=running\nREADY=1\n");
	// The note appears only after the first step and is sent once as a separate running report. It
	// then stays in the stop_pending report as well.
	EXPECT_EQ(next_message(), "STATUS=running; restarting: worker ended 3 times\nREADY=1\n") << "once, when it changes";
	service.kill(SIGTERM);
	EXPECT_EQ(next_message(), "STATUS=stop_pending; restarting: worker ended 3 times\nSTOPPING=1\n");
	EXPECT_EQ(service.wait(patience), 0);
}

TEST_F(NotifyTest, AFailedStartStopsWithoutStepOrStop)
{
	// A start routine that returns false goes straight from start_pending to stopped and exits 0,
	// with neither a step nor the stop routine run.
	env.set("QEL_TEST_FAIL_START", "1");
	ChildProcess service({program.string()});
	EXPECT_EQ(next_message(), "STATUS=start_pending\nEXTEND_TIMEOUT_USEC=3000000\n");
	EXPECT_EQ(next_message(), "STATUS=stopped\n");
	EXPECT_EQ(service.wait(patience), 0);
	EXPECT_THAT(service.output(), HasSubstr("start pid="));
	EXPECT_THAT(service.output(), Not(HasSubstr("stepping")));
	EXPECT_THAT(service.output(), Not(HasSubstr("stop")));
}

} // namespace
