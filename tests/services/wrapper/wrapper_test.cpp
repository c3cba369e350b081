// The service wrapper with a stand-in document service: finding it, starting
// it with the right arguments, restarting it after the gate, stopping it,
// reaping what ends, and telling its service manager of a child that keeps
// ending.
#include "tests/support/child_process.h"
#include "platform/ipc/named_event.h"
#include "services/control/service_manager.h"
#include "tests/support/notify_socket.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

using namespace std::chrono_literals;
using qel::platform::NamedEvent;
using qel::test::ChildProcess;
using qel::test::read_file_if_any;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: the machine running the tests may be loaded.
constexpr auto patience = 20s;
const std::string child_event = "event_VelinMServiceWSnt";

// The ids of the children the wrapper says it started, in order.
std::vector<pid_t> started_children(const std::string &output)
{
	static const std::regex line(R"(### CHILD-PROCESS\(VelinMServiceWSnt:(\d+)\) starting\.\.\.\n)");
	std::vector<pid_t> ids;
	for (std::sregex_iterator at(output.begin(), output.end(), line), end; at != end; ++at)
		ids.push_back(std::stoi((*at)[1]));
	return ids;
}

// The wrapper and the stand-in side by side in a folder whose name has a
// blank. The test adopts orphaned children so that none outlives it.
class WrapperTest : public ::testing::Test
{
protected:
	WrapperTest()
	{
		prctl(PR_SET_CHILD_SUBREAPER, 1);
		fs::create_directories(folder);
		fs::copy_file(QEL_WRAPPER, wrapper);
		fs::copy_file(QEL_CHILD_STANDIN, folder / "VelinMServiceWSnt");
		env.set("QEL_RUNTIME_DIR", temp.file("run"));
		env.set("QEL_EVENT_LOG_FILE", temp.file("events.log"));
		env.unset("NOTIFY_SOCKET");
		env.unset("QEL_SERVICE_RUN_DIR");
	}

	~WrapperTest() override
	{
		NamedEvent::set(child_event);
		auto end = Clock::now() + patience;
		while (Clock::now() < end && waitpid(-1, nullptr, WNOHANG) >= 0)
			std::this_thread::sleep_for(10ms);
		prctl(PR_SET_CHILD_SUBREAPER, 0);
	}

	// The n-th child the wrapper started, once it says so.
	static pid_t nth_started(ChildProcess &process, size_t n)
	{
		process.wait_for_output([n](const std::string &out) { return started_children(out).size() >= n; }, patience);
		std::vector<pid_t> ids = started_children(process.output());
		return ids.size() >= n ? ids[n - 1] : 0;
	}

	static std::string args_line(pid_t child, const std::string &args)
	{
		return "child " + std::to_string(child) + ": args " + args + "\n";
	}

	// The wrapper as systemd would run it: no argument, reporting to a socket.
	std::unique_ptr<ChildProcess> start_as_service()
	{
		env.set("NOTIFY_SOCKET", temp.file("notify"));
		auto service = std::make_unique<ChildProcess>(std::vector<std::string>{wrapper.string()});
		env.unset("NOTIFY_SOCKET");
		EXPECT_EQ(notify.next_message(patience), "STATUS=start_pending\nEXTEND_TIMEOUT_USEC=3000000\n");
		EXPECT_EQ(notify.next_message(patience), "STATUS=running\nREADY=1\n");
		return service;
	}

	qel::test::TempDir temp;
	fs::path folder = temp.path() / "wrapper folder";
	fs::path wrapper = folder / "VelinMServiceWS";
	qel::test::ScopedEnvironment env;
	qel::test::NotifySocket notify{temp.file("notify")};
};

TEST_F(WrapperTest, ConsoleModeStartsTheChildWithTheDebugFlag)
{
	const struct {
		std::vector<std::string> arguments;
		std::string child_args;
	} cases[] = {
		{{"--debug"}, "[VelinMServiceWSnt] [--debug]"},
		{{"other"}, "[VelinMServiceWSnt]"},
	};
	for (const auto &c : cases) {
		std::vector<std::string> argv = c.arguments;
		argv.insert(argv.begin(), wrapper.string());
		ChildProcess console(argv);
		pid_t child = nth_started(console, 1);
		ASSERT_NE(child, 0) << console.output();
		EXPECT_THAT(console.output(), HasSubstr("### VelinMServiceWS starting...\n"));
		EXPECT_TRUE(console.wait_for_output(args_line(child, c.child_args), patience)) << console.output();
		EXPECT_TRUE(NamedEvent::exists(child_event));

		console.kill(SIGKILL);
		console.wait(patience);
		NamedEvent::set(child_event);
		auto end = Clock::now() + patience;
		while (NamedEvent::exists(child_event) && Clock::now() < end)
			std::this_thread::sleep_for(10ms);
	}
}

// A process whose name the kernel cuts to the wrapper's own and whose
// program has the child's file name, but lies elsewhere, is not the child.
TEST_F(WrapperTest, FindsTheChildByItsProgramAndSaysStartAlready)
{
	fs::path elsewhere = temp.path() / "elsewhere";
	fs::create_directories(elsewhere);
	fs::copy_file(QEL_CHILD_STANDIN, elsewhere / "VelinMServiceWSnt");
	env.set("QEL_RUNTIME_DIR", temp.file("run-elsewhere"));
	ChildProcess decoy({(elsewhere / "VelinMServiceWSnt").string()});
	ASSERT_TRUE(decoy.wait_for_output("args", patience)) << decoy.output();
	env.set("QEL_RUNTIME_DIR", temp.file("run"));

	ChildProcess running({(folder / "VelinMServiceWSnt").string()});
	ASSERT_TRUE(running.wait_for_output("args", patience)) << running.output();

	std::unique_ptr<ChildProcess> service = start_as_service();
	std::string pid = std::to_string(running.pid());
	EXPECT_TRUE(service->wait_for_output("### VelinMServiceWS starting...\n### child [PID]:" + pid +
			"\n### CHILD-PROCESS(VelinMServiceWSnt:" + pid + ") start already\n",
		patience))
		<< service->output();
	std::this_thread::sleep_for(1s);
	EXPECT_THAT(service->output(), Not(HasSubstr("starting...\n### CHILD"))) << "no second copy";

	// Stopping the wrapper ends the child through its event.
	service->kill(SIGTERM);
	EXPECT_EQ(service->wait(patience), 0);
	EXPECT_EQ(running.wait(patience), 0);
	EXPECT_THAT(running.output(), HasSubstr("child " + pid + ": exit\n"));
	EXPECT_FALSE(decoy.wait(0ms)) << "the decoy's own event was never set";
}

TEST_F(WrapperTest, RestartsAKilledChildAfterTheGateAndLeavesNoZombie)
{
	std::unique_ptr<ChildProcess> service = start_as_service();
	pid_t first = nth_started(*service, 1);
	Clock::time_point first_seen = Clock::now();
	ASSERT_NE(first, 0) << service->output();
	ASSERT_TRUE(service->wait_for_output(args_line(first, "[VelinMServiceWSnt]"), patience)) << service->output();

	kill(first, SIGKILL);
	pid_t second = nth_started(*service, 2);
	auto gap = Clock::now() - first_seen;
	ASSERT_NE(second, 0) << service->output();
	EXPECT_NE(second, first);
	EXPECT_GE(gap, 2500ms) << "the restart gate is 3000 ms from the previous start";
	EXPECT_LE(gap, 3100ms + 3s) << "about 3.1 s, with room for a loaded machine";
	EXPECT_FALSE(qel::test::process_exists(first)) << "the killed child was reaped";

	ASSERT_TRUE(service->wait_for_output(args_line(second, "[VelinMServiceWSnt]"), patience));
	service->kill(SIGTERM);
	EXPECT_EQ(service->wait(patience), 0);
	EXPECT_TRUE(service->wait_for_output("child " + std::to_string(second) + ": exit\n", patience))
		<< service->output();
}

// A child that keeps its event but whose loop stops beating (a command that
// never returns) is ended once the hang limit passes and started again.
TEST_F(WrapperTest, EndsAChildThatStopsAnsweringAndStartsItAgain)
{
	env.set("QEL_WRAPPER_HANG_SECONDS", "2");
	std::unique_ptr<ChildProcess> service = start_as_service();
	const pid_t first = nth_started(*service, 1);
	ASSERT_NE(first, 0) << service->output();
	ASSERT_TRUE(service->wait_for_output(args_line(first, "[VelinMServiceWSnt]"), patience));
	std::this_thread::sleep_for(3s);
	EXPECT_TRUE(qel::test::process_exists(first)) << "a child that beats is left alone past the limit";

	qel::test::write_file((folder / "hang").string(), "");
	const Clock::time_point hung = Clock::now();
	const pid_t second = nth_started(*service, 2);
	ASSERT_NE(second, 0) << service->output();
	EXPECT_GE(Clock::now() - hung, 1s) << "not before the hang limit (less the second between beats)";
	EXPECT_FALSE(qel::test::process_exists(first)) << "the hung child was ended and reaped";
	EXPECT_TRUE(service->wait_for_output(args_line(second, "[VelinMServiceWSnt]"), patience)) << service->output();
	EXPECT_THAT(read_file_if_any(temp.file("events.log")),
		HasSubstr(
			"VelinMServiceWSnt stopped answering (no sign of life from its loop for more than 2 s) and was ended"));

	service->kill(SIGTERM);
	EXPECT_EQ(service->wait(patience), 0);
}

// A child that cannot start is tried again at the usual rhythm; the event
// log says why once, not at every try.
TEST_F(WrapperTest, LogsWhyTheChildCannotStartOncePerCause)
{
	const struct {
		const char *name;
		std::function<void(const fs::path &)> break_child;
		const char *line;
		size_t least_starts; // that the console shows
	} cases[] = {
		{"it ends at once", [](const fs::path &dir) { qel::test::write_file((dir / "exit-3").string(), ""); },
			"VelinMServiceWSnt ended with exit status 3", 2},
		{"its program is missing", [](const fs::path &dir) { fs::remove(dir / "VelinMServiceWSnt"); },
			"VelinMServiceWSnt could not be started: No such file or directory", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		c.break_child(folder);
		const fs::path log = temp.file("events.log");
		fs::remove(log);
		{
			ChildProcess console({wrapper.string(), "--debug"});
			const Clock::time_point started = Clock::now();
			// Two tries and more, 3 s apart.
			console.wait_for_output([](const std::string &) { return false; }, 8s);
			const size_t starts = started_children(console.output()).size();
			EXPECT_GE(starts, c.least_starts) << console.output();
			EXPECT_LE(starts, size_t((Clock::now() - started) / 2500ms) + 1) << "the gate holds";
			const std::string events = read_file_if_any(log.string());
			size_t lines = 0;
			for (size_t at = events.find(c.line); at != std::string::npos; at = events.find(c.line, at + 1))
				lines++;
			EXPECT_EQ(lines, 1u) << events;
			console.kill(SIGKILL);
			console.wait(patience);
		}
		fs::remove(folder / "exit-3");
		fs::copy_file(QEL_CHILD_STANDIN, folder / "VelinMServiceWSnt", fs::copy_options::overwrite_existing);
	}
}

// The whole chain under our supervisor: install, start as a daemon, the
// child running beside it, stop, remove.
TEST_F(WrapperTest, RunsUnderTheSupervisor)
{
	env.set("QEL_SERVICE_BACKEND", "supervisor");
	env.set("QEL_SERVICE_DIR", temp.file("services"));
	env.set("QEL_SERVICE_USER", getpwuid(geteuid())->pw_name);
	fs::path console_log = temp.path() / "services" / "VelinMServiceWS" / "run" / "console.log";
	auto wait_for_log = [&](const std::string &text) {
		auto end = Clock::now() + patience;
		while (read_file_if_any(console_log).find(text) == std::string::npos && Clock::now() < end)
			std::this_thread::sleep_for(10ms);
		return read_file_if_any(console_log).find(text) != std::string::npos;
	};

	EXPECT_EQ(qel::test::run_program({wrapper.string(), "--install"}).output, "Service installed successfully\n");
	EXPECT_EQ(qel::test::run_program({wrapper.string(), "--start"}).output, "");
	ASSERT_TRUE(wait_for_log(") starting...\n")) << read_file_if_any(console_log);
	pid_t child = started_children(read_file_if_any(console_log)).at(0);
	EXPECT_TRUE(wait_for_log(args_line(child, "[VelinMServiceWSnt]")));
	EXPECT_TRUE(NamedEvent::exists(child_event));

	EXPECT_EQ(qel::test::run_program({wrapper.string(), "--stop"}).output, "");
	EXPECT_TRUE(wait_for_log("child " + std::to_string(child) + ": exit\n")) << read_file_if_any(console_log);
	EXPECT_EQ(qel::test::run_program({wrapper.string(), "--uninstall"}).output, "Service deleted successfully\n");
}

// A child that ends at every start leaves the wrapper running: the service
// manager hears that it keeps ending and why, beside the running state, so
// that a controller can say so (the event log may be out of its reach).
TEST_F(WrapperTest, TellsItsManagerOfAChildThatKeepsEnding)
{
	env.set("QEL_SERVICE_BACKEND", "supervisor");
	env.set("QEL_SERVICE_DIR", temp.file("services"));
	env.set("QEL_SERVICE_USER", getpwuid(geteuid())->pw_name);
	qel::test::write_file((folder / "exit-3").string(), "");
	int error = 0;
	const auto manager = qel::services::make_service_manager(error);
	ASSERT_TRUE(manager);

	ASSERT_EQ(qel::test::run_program({wrapper.string(), "--install"}).output, "Service installed successfully\n");
	ASSERT_EQ(qel::test::run_program({wrapper.string(), "--start"}).output, "");
	const std::string note = "VelinMServiceWSnt ended 3 times in the last 60 s, last: ended with exit status 3";
	const auto end = Clock::now() + patience;
	while (manager->restarting("VelinMServiceWS").empty() && Clock::now() < end)
		std::this_thread::sleep_for(50ms);
	EXPECT_EQ(manager->restarting("VelinMServiceWS"), note);
	qel::services::ServiceState state{};
	EXPECT_EQ(manager->query("VelinMServiceWS", state), 0);
	EXPECT_EQ(state, qel::services::ServiceState::running);

	EXPECT_EQ(qel::test::run_program({wrapper.string(), "--stop"}).output, "");
	EXPECT_EQ(qel::test::run_program({wrapper.string(), "--uninstall"}).output, "Service deleted successfully\n");
}

} // namespace
