// VelinMServiceWSnt as a program: one instance, stopped only by its event
// within a poll, TLS from its configuration, static files over its port and
// a debug log without secrets.
#include "tests/services/support/WsTestClient.h"

#include "tests/services/support/TestCertificate.h"
#include "tests/support/child_process.h"
#include "platform/ipc/named_event.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace qel;
using namespace std::chrono_literals;
using qel::wire::Json;
using qel::wire::get_string;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh temporary folder as the service's folder (QEL_DOCSERVICE_DIR). It also
// gets an owner-only "run" subfolder as QEL_RUNTIME_DIR, a "web" folder holding index.html, and a
// configuration asking for port 0.
class Program : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fs::create_directory(dir.path() / "run");
		chmod((dir.path() / "run").c_str(), 0700);
		setenv("QEL_DOCSERVICE_DIR", dir.path().c_str(), 1);
		setenv("QEL_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
		fs::create_directory(dir.path() / "web");
		test::write_file(dir.file("web/index.html"), "<p>index</p>");
		// Port 0 lets the system pick a free port; Start reads the port actually bound from the
		// program's output.
		Configure(R"({"port":0})");
	}
	void TearDown() override
	{
		// Unsetting both variables keeps later tests in this process from inheriting a folder that
		// belongs to this fixture.
		unsetenv("QEL_DOCSERVICE_DIR");
		unsetenv("QEL_RUNTIME_DIR");
	}

	// The program reads this file when it starts, so a call after Start only affects the next
	// start.
	void Configure(const std::string &json) { test::write_file(dir.file("VelinMServiceWSnt.json"), json); }

	// Starts the service and reads its port from its first line.
	std::unique_ptr<test::ChildProcess> Start(const std::vector<std::string> &args = {})
	{
		// The program path comes first, then the test's extra arguments such as --debug.
		std::vector<std::string> argv = {QEL_DOCSERVICE_PROGRAM};
		argv.insert(argv.end(), args.begin(), args.end());
		auto process = std::make_unique<test::ChildProcess>(argv);
		// Waits for a first full line, then for the start text, 20 s each. On timeout the failure
		// is recorded but the process is still returned, so the caller can inspect or end it, and
		// port keeps its old value (0 in a fresh fixture).
		if (!process->wait_for_output("\n", 20s) || !process->wait_for_output("started on port", 20s)) {
			ADD_FAILURE() << "the service did not start: " << process->output();
			return process;
		}
		std::smatch match;
		const std::string output = process->output();
		// For example, "VelinMServiceWSnt started on port 40123\n" sets port to 40123; without a
		// match port is left unchanged.
		if (std::regex_search(output, match, std::regex(R"(VelinMServiceWSnt started on port (\d+)\n)")))
			port = static_cast<uint16_t>(std::stoi(match[1]));
		return process;
	}

	// One heartbeat round trip, over TLS when tls is given. Connection or read errors come back as
	// exceptions and count as not serving, so tests can assert either way.
	bool Serves(boost::asio::ssl::context *tls = nullptr)
	{
		try {
			test::WsTestClient client(port, tls);
			const Json reply = client.request(R"({"req":"ws_Heart"})");
			return get_string(reply.get(), "rep") == std::string("ws_Heart");
		} catch (const std::exception &) {
			return false;
		}
	}

	test::TempDir dir;
	uint16_t port = 0;
};

TEST_F(Program, ASecondInstanceExitsAtOnceAndTheFirstKeepsServing)
{
	const auto first = Start();
	ASSERT_TRUE(Serves());
	// run_program waits at most 20 s for the program to end, so a second instance that stayed up
	// would fail here instead of hanging the test.
	const auto second = test::run_program({QEL_DOCSERVICE_PROGRAM}, 20s);
	EXPECT_EQ(second.status, 0);
	EXPECT_NE(second.output.find("###mutex_VelinMServiceWSnt已经存在###"), std::string::npos) << second.output;
	EXPECT_TRUE(Serves());
}

TEST_F(Program, OnlyTheStopEventEndsItWithinAPoll)
{
	const auto service = Start();
	ASSERT_TRUE(Serves());
	// Both signals are sent; wait returning false after 300 ms means the process outlived them.
	service->kill(SIGTERM);
	service->kill(SIGINT);
	EXPECT_FALSE(service->wait(300ms)) << "the signals are ignored";
	EXPECT_TRUE(Serves());

	// The named event is the one way to stop it; timing starts once the event is set.
	ASSERT_TRUE(platform::NamedEvent::set("event_VelinMServiceWSnt"));
	const auto start = Clock::now();
	// The loop sees the event at its next turn (10 ms); the margin is for a loaded machine.
	EXPECT_TRUE(service->wait_for_output("###收到退出事件信号，服务退出...\n", 5s));
	EXPECT_LT(Clock::now() - start, 500ms);
	EXPECT_EQ(service->wait(10s), 0);
	// The event is gone after the exit, so it does not outlive the process.
	EXPECT_FALSE(platform::NamedEvent::exists("event_VelinMServiceWSnt"));
}

TEST_F(Program, ListensWithTlsWhenConfigured)
{
	test::write_test_certificate(dir.file("qel.crt"), dir.file("qel.key"));
	Configure(R"({"ssl":1,"port":0})");
	const auto service = Start();
	// The ssl-mode line follows the start line, so Start has already read the port.
	EXPECT_TRUE(service->wait_for_output("ssl-mode enabled...\n", 5s)) << "printed after the start line";
	const auto tls = test::client_tls(dir.file("qel.crt"));
	EXPECT_TRUE(Serves(tls.get()));
	EXPECT_EQ(test::http_get(port, "/", tls.get()).body, "<p>index</p>");
	// A plain client on the TLS port gets no heartbeat reply and no HTTP reply (status 0).
	EXPECT_FALSE(Serves()) << "no plain WebSocket on a TLS port";
	EXPECT_EQ(test::http_get(port, "/").status, 0);
}

TEST_F(Program, CertificateNamesWithoutSslLeaveItPlainAndMissingFilesStopIt)
{
	// A certificate name is ignored while ssl is 0; no ssl-mode line is printed.
	Configure(R"({"ssl":0,"cert":"other.crt","port":0})");
	{
		const auto service = Start();
		EXPECT_EQ(service->output().find("ssl-mode"), std::string::npos);
		EXPECT_TRUE(Serves());
		platform::NamedEvent::set("event_VelinMServiceWSnt");
		EXPECT_EQ(service->wait(5s), 0);
	}
	Configure(R"({"ssl":1,"cert":"missing.crt","port":0})");
	// run_program rather than Start, because this program is expected to exit without a start
	// line, with a nonzero status and the missing file named in its output.
	const auto failed = test::run_program({QEL_DOCSERVICE_PROGRAM}, 20s);
	EXPECT_NE(failed.status, 0);
	EXPECT_NE(failed.output.find("missing.crt"), std::string::npos) << failed.output;
}

TEST_F(Program, ServesPlainFilesOnlyFromItsWebRoot)
{
	test::write_test_certificate(dir.file("qel.crt"), dir.file("qel.key"));
	test::write_file(dir.file("QEL.KEY"), "key");
	test::TempDir elsewhere;
	test::write_file(elsewhere.file("x"), "secret");
	fs::create_symlink(elsewhere.path() / "x", dir.path() / "web" / "link");
	fs::create_directory(dir.path() / "empty");
	// With the program folder as web root, the configuration, key files, run folder and a link
	// leading out of the root are all reachable by path.
	Configure(R"({"port":0,"webRoot":"."})"); // the program folder itself
	const auto service = Start();
	struct Case {
		const char *target;
		int status;
	};
	// Served files give 200, an encoded ".." in either form gives 400, and key files in either
	// case, the configuration, the link out of the root and directories give 404.
	const Case cases[] = {{"/web/index.html", 200}, {"/qel.crt", 200}, {"/%2e%2e/x", 400}, {"/..%2fx", 400},
		{"/QEL.KEY", 404}, {"/qel.key", 404}, {"/VelinMServiceWSnt.json", 404}, {"/web/link", 404}, {"/empty/", 404},
		{"/run/", 404}};
	for (const auto &c : cases)
		EXPECT_EQ(test::http_get(port, c.target).status, c.status) << c.target;
}

TEST_F(Program, TheDebugLogShowsMessagesWithoutSecrets)
{
	const auto service = Start({"--debug"});
	test::WsTestClient client(port);
	// Both requests carry a PIN or a password digest; the log must show the serial number but none
	// of these values.
	client.request(R"({"req":"ws_SetPin","sn":"K0001","pin":"123456","NewPin":"654321","NewPinTwice":"654321"})");
	client.request(R"({"req":"ws_Register","usr":"u","pwdMd5":"0123456789abcdef0123456789abcdef"})");
	// Waiting for the reply line (spelled as the program prints it) makes sure the exchanges were
	// logged before the stop.
	ASSERT_TRUE(service->wait_for_output("reponse:", 10s));
	platform::NamedEvent::set("event_VelinMServiceWSnt");
	service->wait(5s);
	const std::string &log = service->output();
	EXPECT_NE(log.find("###\nrecv:"), std::string::npos);
	EXPECT_NE(log.find("\"sn\":\"K0001\""), std::string::npos);
	// "0123456789abcdef" is the first half of pwdMd5, so even a partial copy of the digest is
	// caught.
	for (const char *secret : {"123456", "654321", "0123456789abcdef"})
		EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(Program, APortInUseStopsItWithAnError)
{
	const auto first = Start();
	ASSERT_NE(port, 0);
	Configure(R"({"port":)" + std::to_string(port) + "}");
	fs::create_directory(dir.path() / "run2");
	chmod((dir.path() / "run2").c_str(), 0700);
	// A separate runtime folder lets the second instance pass the one-instance check, so it
	// reaches the bind step and fails there.
	setenv("QEL_RUNTIME_DIR", (dir.path() / "run2").c_str(), 1); // another user's instance, as it were
	const auto second = test::run_program({QEL_DOCSERVICE_PROGRAM}, 20s);
	EXPECT_NE(second.status, 0);
	EXPECT_NE(second.output.find("bind"), std::string::npos) << second.output;
}

} // namespace
