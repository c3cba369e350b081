// Which Origin headers open a WebSocket connection, and which Host headers
// get static files.
#include "services/common/OriginPolicy.h"

#include <gtest/gtest.h>

namespace {

using qel::services::OriginPolicy;
using qel::services::ServiceHosts;

TEST(OriginPolicy, LetsInNativeClientsTheServicesOwnPagesAndTheAllowList)
{
	const OriginPolicy policy({"https://App.Example.org", "http://127.0.0.1:18999", "not an origin"});
	const ServiceHosts own("127.0.0.1", 8800);
	struct Case {
		const char *origin; // null: no header
		bool allowed;
	};
	const Case cases[] = {
		{nullptr, true},
		{"http://127.0.0.1:8800", true}, // a page the service serves itself
		{"http://localhost:8800", true},
		{"HTTP://LOCALHOST:8800", true},
		{"https://127.0.0.1:8800", false}, // it speaks no TLS
		{"http://localhost", false},       // other ports of this host are other web systems
		{"http://localhost:3000", false},
		{"http://127.0.0.1:9000", false},
		{"http://127.1.2.3:8800", false},
		{"http://[::1]:8800", false}, // it does not listen there
		{"http://127.0.0.1:18999", true}, // listed
		{"https://app.example.org", true},
		{"https://app.example.org:443", true},
		{"http://app.example.org", false},
		{"https://app.example.org:8443", false},
		{"http://evil.example", false},
		{"http://localhost.evil.example:8800", false},
		{"http://127.0.0.1.evil.example:8800", false},
		{"http://evil.example@localhost:8800", false},
		{"null", false},
		{"file://", false},
		{"", false},
		{"http://", false},
		{"http://localhost:0", false},
		{"http://localhost:99999", false},
		{"http://localhost:8800/path", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.origin ? c.origin : "(none)");
		EXPECT_EQ(policy.allows(c.origin ? std::optional<std::string_view>(c.origin) : std::nullopt, own, false),
			c.allowed);
	}
	EXPECT_TRUE(policy.allows("https://localhost:8620", ServiceHosts("127.0.0.1", 8620), true));
	EXPECT_FALSE(policy.allows("http://localhost:8620", ServiceHosts("127.0.0.1", 8620), true));
}

TEST(ServiceHosts, StaticFilesAnswerOnlyTheServicesOwnNames)
{
	struct Case {
		const char *address;
		const char *host; // the Host header
		bool own;
	};
	const Case cases[] = {
		{"127.0.0.1", "127.0.0.1:8800", true},
		{"127.0.0.1", "LocalHost:8800", true},
		{"127.0.0.1", "localhost", false}, // port 80
		{"127.0.0.1", "127.0.0.1:8801", false},
		{"127.0.0.1", "rebound.evil.example:8800", false},
		{"127.0.0.1", "192.168.10.5:8800", false},
		{"127.0.0.1", "", false},
		{"127.0.0.1", "localhost:8800/x", false},
		{"192.168.10.5", "192.168.10.5:8800", true},
		{"::1", "[::1]:8800", true},
		{"::1", "127.0.0.1:8800", false},
		{"0.0.0.0", "127.0.0.1:8800", true},
		{"0.0.0.0", "[::1]:8800", true},
		{"0.0.0.0", "localhost:8800", true},
		{"0.0.0.0", "0.0.0.0:8800", false},
		{"0.0.0.0", "rebound.evil.example:8800", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.address) + " " + c.host);
		EXPECT_EQ(ServiceHosts(c.address, 8800).names_this_service(c.host, 80), c.own);
	}
}

} // namespace
