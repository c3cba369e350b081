// What a command service reads about its listener from its configuration,
// where TLS may be switched (the document service) and where it is always on
// (the PDF seal service).
#include "services/common/DescriptorLimit.h"
#include "wire/Json.h"
#include "services/common/ListenerSettings.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::services::ListenerSettings;
namespace fs = std::filesystem;

// Presets tls as the service's own choice, fills in the defaults for the program folder
// /opt/service, then lets the parsed configuration override them; tls_switch decides whether "ssl"
// may change tls, as the cases below show.
ListenerSettings read(const char *json, bool tls, bool tls_switch)
{
	ListenerSettings settings;
	settings.tls = tls;
	qel::services::set_listener_defaults(settings, "/opt/service", "qelListenerTest");
	const qel::wire::Json config = qel::wire::parse_frame(json);
	// Names the text of a case that fails to parse; reading still goes on with what parse_frame
	// returned.
	EXPECT_TRUE(config) << json;
	qel::services::read_listener_settings(config.get(), settings, tls_switch);
	return settings;
}

// Only 1 or true turns "ssl" on, so "yes" leaves it off; with TLS on, a relative "cert" such as
// "tls/a.crt" becomes /opt/service/tls/a.crt, an absolute "key" stays as written, and a missing
// key falls back to /opt/service/qel.key.
TEST(ListenerSettings, TlsFilesAreReadOnlyWhereTlsIsOn)
{
	struct Case {
		const char *json;
		bool tls, tls_switch;
		bool expect_tls;
		// An empty string becomes the empty path, so these rows also check that no file is set
		// when TLS stays off.
		const char *certificate, *key; // empty: none
	} cases[] = {
		{R"({})", false, true, false, "", ""},
		{R"({"ssl": 1})", false, true, true, "/opt/service/qel.crt", "/opt/service/qel.key"},
		{R"({"ssl": true, "cert": "tls/a.crt", "key": "/etc/a.key"})", false, true, true, "/opt/service/tls/a.crt",
			"/etc/a.key"},
		{R"({"ssl": 0, "cert": "a.crt"})", false, true, false, "", ""},
		{R"({"ssl": "yes"})", false, true, false, "", ""},
		// Always TLS: "ssl" is not this service's key.
		{R"({})", true, false, true, "/opt/service/qel.crt", "/opt/service/qel.key"},
		{R"({"ssl": 0, "cert": "b.crt"})", true, false, true, "/opt/service/b.crt", "/opt/service/qel.key"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.json);
		const ListenerSettings settings = read(c.json, c.tls, c.tls_switch);
		EXPECT_EQ(settings.tls, c.expect_tls);
		// Compared as fs::path, so "" matches the empty path the reader leaves behind.
		EXPECT_EQ(settings.certificate, fs::path(c.certificate));
		EXPECT_EQ(settings.key, fs::path(c.key));
	}
}

// Checks each key twice: read in when it has the right type and range, and left at its default
// when it does not.
TEST(ListenerSettings, KeysOfTheWrongTypeOrOutOfRangeKeepTheirDefaults)
{
	// The baseline: the web root is the program folder's "web" and the address is 127.0.0.1.
	const ListenerSettings defaults = read(R"({})", false, true);
	EXPECT_EQ(defaults.web_root, fs::path("/opt/service/web"));
	EXPECT_EQ(defaults.address, "127.0.0.1");

	// "webRoot" is relative, so it is joined to the program folder, while the absolute
	// "transferFolder" is kept; "allowedOrigins" keeps its string entry and drops the number 7.
	const ListenerSettings read_in = read(R"({"address": "0.0.0.0", "port": 9000, "webRoot": "pages",
		"transferFolder": "/srv/transfer", "allowedOrigins": ["https://a.example", 7],
		"maxMessage": 2048, "maxWriteQueue": 4096, "maxFramesInFlight": 8192, "maxConnections": 50,
		"maxConnectionsPerPeer": 5, "maxConnectionsPerPage": 3, "idleSeconds": 20})",
		false, true);
	EXPECT_EQ(read_in.address, "0.0.0.0");
	EXPECT_EQ(read_in.port, 9000);
	EXPECT_EQ(read_in.web_root, fs::path("/opt/service/pages"));
	EXPECT_EQ(read_in.transfer_dir, fs::path("/srv/transfer"));
	EXPECT_EQ(read_in.allowed_origins, std::vector<std::string>{"https://a.example"});
	EXPECT_EQ(read_in.max_message, 2048u);
	EXPECT_EQ(read_in.max_write_queue, 4096u);
	EXPECT_EQ(read_in.max_frames_in_flight, 8192u);
	EXPECT_EQ(read_in.max_connections, 50u);
	EXPECT_EQ(read_in.max_connections_per_peer, 5u);
	EXPECT_EQ(read_in.max_connections_per_page, 3u);
	EXPECT_EQ(read_in.idle_seconds, 20u);

	// Wrong types: a number for the address, a bool for webRoot, strings for maxWriteQueue and
	// idleSeconds; wrong values: port 70000 above 65535, a negative count, zeros, 10 and 1.5e9.
	const ListenerSettings wrong = read(R"({"address": 1, "port": 70000, "webRoot": false,
		"maxMessage": 10, "maxWriteQueue": "big", "maxFramesInFlight": -1, "maxConnections": 0,
		"maxConnectionsPerPeer": 1.5e9, "maxConnectionsPerPage": 0, "idleSeconds": "1"})",
		false, true);
	EXPECT_EQ(wrong.address, defaults.address);
	EXPECT_EQ(wrong.port, defaults.port);
	EXPECT_EQ(wrong.web_root, defaults.web_root);
	EXPECT_EQ(wrong.max_message, defaults.max_message);
	EXPECT_EQ(wrong.max_write_queue, defaults.max_write_queue);
	EXPECT_EQ(wrong.max_frames_in_flight, defaults.max_frames_in_flight);
	EXPECT_EQ(wrong.max_connections, defaults.max_connections);
	EXPECT_EQ(wrong.max_connections_per_peer, defaults.max_connections_per_peer);
	EXPECT_EQ(wrong.max_connections_per_page, defaults.max_connections_per_page);
	EXPECT_EQ(wrong.idle_seconds, defaults.idle_seconds);
}

// The budget holds at least one whole frame, and connections stay within
// what the descriptor limit leaves room for.
TEST(ListenerSettings, TheListenersLimitsFitTheLargestFrameAndTheDescriptors)
{
	// The frame budget of 4096 is smaller than one 8192-byte message, and a million connections is
	// more than the descriptors allow.
	ListenerSettings settings = read(R"({"maxMessage": 8192, "maxFramesInFlight": 4096,
		"maxConnections": 1000000})",
		false, true);
	const auto options = qel::services::listener_options(settings, "qelListenerTest", "/opt/service/service.json");
	// Raised to maxMessage, so one whole frame of the largest size always fits.
	EXPECT_EQ(options.max_frames_in_flight, 8192u);
	// Cut down to what the descriptor limit leaves room for, not to the configured million.
	EXPECT_EQ(options.max_connections, qel::services::descriptors_for_connections());
	EXPECT_LT(options.max_connections, 1000000u);
}

TEST(ListenerSettings, NeverServesTheConfigurationTheTlsKeyOrTheNamedFiles)
{
	// The web root is the program folder itself, which holds them all.
	const qel::test::TempDir dir;
	// Each file holds one byte; the web root is this same folder, so the configuration, the key
	// and the named file all sit among the pages.
	for (const char *name : {"index.html", "service.json", "tls.pem", "service.login"})
		qel::test::write_file(dir.file(name), "x");
	ListenerSettings settings;
	qel::services::set_listener_defaults(settings, dir.path(), "qelListenerTest");
	// The relative key "tls.pem" is taken from the program folder, and webRoot "." makes that
	// folder the root.
	const qel::wire::Json config = qel::wire::parse_frame(R"({"ssl": 1, "key": "tls.pem", "webRoot": "."})");
	qel::services::read_listener_settings(config.get(), settings, true);
	// service.login is passed as an extra named file to keep out of reach.
	const auto options = qel::services::listener_options(settings, "qelListenerTest", dir.path() / "service.json",
		{dir.path() / "service.login"});
	// Ensures the key path was really read in; without TLS the tls.pem row below would prove
	// nothing about hiding the key.
	ASSERT_TRUE(options.tls);
	using Status = qel::services::StaticFiles::Status;
	// A page that is served shows the root works, so the not_found results below come from refusal
	// and not from an empty root.
	EXPECT_EQ(options.files->resolve("/index.html").status, Status::ok);
	for (const char *target : {"/service.json", "/tls.pem", "/service.login"}) {
		SCOPED_TRACE(target);
		EXPECT_EQ(options.files->resolve(target).status, Status::not_found);
	}
}

} // namespace
