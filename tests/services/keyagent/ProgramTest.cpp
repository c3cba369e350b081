// qelUKeyService as a program against the hub stand-in, with a software key
// plugged: it registers the key in a console and as a service of our
// supervisor, and a stopped service closes its connection.
#include "tests/services/hub/HubStandIn.h"
#include "tests/services/support/ServiceProgramRig.h"
#include "tests/clients/support/TestCa.h"

#include "wire/Json.h"
#include "tests/seal/kit/KeyKit.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace qel;
using namespace std::chrono_literals;

// Parses each frame the hub received and counts those whose "topic" string is "register". A frame
// with no topic adds nothing, so the count grows by one for each registration.
int registers(const test::HubStandIn &hub)
{
	int count = 0;
	for (const auto &message : hub.messages()) {
		const wire::Json json = wire::parse_frame(message.text);
		const char *topic = wire::get_string(json.get(), "topic");
		count += topic && std::string(topic) == "register";
	}
	return count;
}

TEST(KeyAgentProgram, RegistersAPluggedKeyInAConsoleAndAsAService)
{
	// The rig runs the built agent program under the name the service commands use. The config
	// file below is written into the rig's folder, so that is where the agent must find it.
	test::ServiceProgramRig rig(QEL_KEYAGENT_PROGRAM, "qelUKeyService");
	test::TestCa ca(rig.dir.path().string(), "hub");
	const auto pair = ca.IssueServer("hub");
	test::HubStandIn hub(pair.certFile, pair.keyFile);
	test::write_file((rig.folder() / "qelUKeyService.cfg").string(),
		"{\"url\": \"" + hub.url() + "\", \"ca\": \"" + ca.CaFile() + "\"}");
	qel::kit::SealWorld world;
	qel::kit::KeyStore store;
	store.Provision(world);
	// The software key is provisioned before any run. This variable points the agent at its
	// library, so every run that follows sees one plugged key.
	rig.environment.set("QEL_SKF_LIBRARY_DIR", QEL_SOFTKEY_LIBRARY_DIR);
	{
		test::ChildProcess console({rig.program().string(), "--debug"});
		// The console run registers once. Its output is attached when the wait fails.
		EXPECT_TRUE(hub.wait_until([&] { return registers(hub) == 1; }, 30s)) << console.output();
		EXPECT_TRUE(console.wait_for_output("qelUKeyService starting...", 5s));
		// The console is killed outright, not stopped. The orderly close is checked only for the
		// service run.
		console.kill(SIGKILL);
	}

	EXPECT_EQ(rig.run({"--install"}).output, "Service installed successfully\n");
	EXPECT_EQ(rig.run({"--start"}).status, 0);
	// The hub keeps every message, so this count is cumulative: the service's registration makes
	// it two, not one.
	EXPECT_TRUE(hub.wait_until([&] { return registers(hub) == 2; }, 30s));
	// This takes the close count before stopping. The wait below then needs a new close, not one
	// left over from the killed console.
	const size_t closes = hub.closes().size();
	EXPECT_EQ(rig.run({"--stop"}).status, 0);
	EXPECT_TRUE(hub.wait_until([&] { return hub.closes().size() > closes; }, 20s)) << "a stopped agent closes";
	EXPECT_EQ(rig.run({"--uninstall"}).output, "Service deleted successfully\n");
}

} // namespace
