// qelServiceWS as a program: a busy port and a key file others can read stop
// its start with an event-log line; it serves in a console and as a service
// of our supervisor.
#include "tests/services/support/ServiceProgramRig.h"
#include "tests/clients/support/TestCa.h"
#include "tests/services/support/WsTestClient.h"

#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <thread>

namespace {

using namespace qel;
using namespace std::chrono_literals;
namespace net = boost::asio;
using tcp = net::ip::tcp;

class SealServiceProgram : public ::testing::Test
{
protected:
	// The CA writes its files into the rig's folder. The constructor issues the server key and
	// sets it to 0600, so a start fails on key mode only in the case that changes it. The trusting
	// client context is built from that CA, and QEL_SOFTKEY_STORE is pointed at a "keys" path in
	// the rig's temp dir.
	SealServiceProgram() : rig(QEL_SEALSERVICE_PROGRAM, "qelServiceWS"), ca(rig.folder().string(), "service")
	{
		const auto pair = ca.IssueServer("qel");
		key = pair.keyFile;
		chmod(key.c_str(), 0600);
		tls = test::client_tls(ca.CaFile());
		rig.environment.set("QEL_SOFTKEY_STORE", rig.dir.file("keys"));
	}

	void listen_on(uint16_t port)
	{
		// Writes {"port": N} to qelServiceWS.json in the rig's folder. The tests call it before
		// each run, so a run sees the last port written.
		test::write_file((rig.folder() / "qelServiceWS.json").string(), "{\"port\": " + std::to_string(port) + "}");
	}

	// Whether a TLS client gets an answer to ws_UKeyPush now.
	bool answers_now(uint16_t port)
	{
		// A failure to connect, to finish the handshake or to read a reply throws, and it counts
		// as no answer. A port with nothing listening therefore gives false instead of ending the
		// test.
		try {
			test::WsTestClient client(port, tls.get());
			const auto reply = client.request(R"({"cmd":"ws_UKeyPush"})");
			// Only code 1 counts as an answer. A missing reply or any other code gives false.
			return reply && wire::get_int(reply.get(), "code") == 1;
		} catch (const std::exception &) {
			return false;
		}
	}

	// Whether the answer becomes `wanted` within the limit.
	bool comes_to_answer(uint16_t port, bool wanted, std::chrono::milliseconds limit = 20s)
	{
		// Polls every 100 ms until answers_now matches wanted. With the default 20 s that is
		// roughly 200 tries. A missed deadline returns false, so the caller's EXPECT fails instead
		// of waiting forever.
		const auto end = std::chrono::steady_clock::now() + limit;
		while (answers_now(port) != wanted) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::this_thread::sleep_for(100ms);
		}
		return true;
	}

	test::ServiceProgramRig rig;
	test::TestCa ca;
	std::string key;
	std::unique_ptr<boost::asio::ssl::context> tls;
	net::io_context io;
};

// Binding port 0 lets the kernel choose a free loopback port. The acceptor closes on return, so
// the port is free for the program, though nothing holds it until the program binds it.
uint16_t free_port()
{
	net::io_context io;
	tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
	return probe.local_endpoint().port();
}

TEST_F(SealServiceProgram, ABusyPortOrAnOpenKeyFileStopsTheStartWithAnEventLogLine)
{
	// Kept open for the whole test, so the first case's port stays taken while the program tries
	// to bind it.
	tcp::acceptor busy(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
	const uint16_t busy_port = busy.local_endpoint().port();
	const struct {
		uint16_t port;
		mode_t key_mode;
		std::string line;
	} cases[] = {
		{busy_port, 0600, "bind 127.0.0.1:" + std::to_string(busy_port) + " failed with 98"},
		{free_port(), 0644, "can be read by others than its owner: TLS not started"},
	};
	// Each case has one fault only. Either the port is busy and the key is 0600, or the port is
	// free and the key is readable by others. Each failed start must then log its own line.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		listen_on(c.port);
		chmod(key.c_str(), c.key_mode);
		const test::ProgramRun run = rig.run({"--debug"});
		EXPECT_NE(run.status, 0);
		EXPECT_NE(rig.events().find(c.line), std::string::npos) << rig.events();
	}
}

TEST_F(SealServiceProgram, ServesInAConsoleAndAsAService)
{
	const uint16_t port = free_port();
	listen_on(port);
	{
		// Runs in the foreground. The test waits up to 20 s for the start line, then asks over
		// TLS. SIGKILL ends the process before the same port is used by the service run.
		test::ChildProcess console({rig.program().string(), "--debug"});
		ASSERT_TRUE(console.wait_for_output("qelServiceWS started on port " + std::to_string(port), 20s))
			<< console.output();
		EXPECT_TRUE(comes_to_answer(port, true));
		console.kill(SIGKILL);
	}

	EXPECT_EQ(rig.run({"--install"}).output, "Service installed successfully\n");
	EXPECT_EQ(rig.run({"--start"}).status, 0);
	EXPECT_TRUE(comes_to_answer(port, true));
	EXPECT_EQ(rig.run({"--stop"}).status, 0);
	EXPECT_TRUE(rig.wait_for_console("qelServiceWS started on port"));
	// After --stop, the port must come to give no answer within the default 20 s.
	EXPECT_TRUE(comes_to_answer(port, false)) << "stopped";
	EXPECT_EQ(rig.run({"--uninstall"}).output, "Service deleted successfully\n");
}

} // namespace
