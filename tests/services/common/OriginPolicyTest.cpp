// Which Origin headers open a WebSocket connection, and which Host headers
// get static files.
#include "services/common/OriginPolicy.h"

#include <gtest/gtest.h>

namespace {

using qel::services::Listening;
using qel::services::OriginPolicy;
using qel::services::ServiceHosts;

TEST(OriginPolicy, LetsInNativeClientsTheServicesOwnPagesAndTheAllowList)
{
	const OriginPolicy policy({"https://App.Example.org", "http://127.0.0.1:18999", "not an origin"});
	const ServiceHosts own(Listening{{"127.0.0.1", "::1"}}, 8800);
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
		{"http://[::1]:8800", true},
		{"http://[::2]:8800", false},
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
	const ServiceHosts tls_own(Listening{{"127.0.0.1", "::1"}}, 8620);
	EXPECT_TRUE(policy.allows("https://localhost:8620", tls_own, true));
	EXPECT_FALSE(policy.allows("http://localhost:8620", tls_own, true));
}

// Another local user listening on [::1] at the service's port serves the
// pages a browser loads from "localhost" (it tries [::1] first): while the
// service does not hold [::1] too, such a page is not its own.
TEST(OriginPolicy, LocalhostIsTheServicesOnlyWhileItHoldsBothLoopbackAddresses)
{
	const OriginPolicy policy;
	const ServiceHosts half(Listening{{"127.0.0.1"}}, 8800);
	EXPECT_FALSE(policy.allows("http://localhost:8800", half, false));
	EXPECT_FALSE(policy.allows("http://[::1]:8800", half, false));
	EXPECT_TRUE(policy.allows("http://127.0.0.1:8800", half, false));
	EXPECT_TRUE(policy.allows("http://localhost:8800", half.holding("::1"), false)) << "once it holds [::1] too";
}

TEST(ServiceHosts, StaticFilesAnswerOnlyTheServicesOwnNames)
{
	const Listening loopback{{"127.0.0.1", "::1"}};
	struct Case {
		Listening listening;
		const char *host; // the Host header
		bool own;
	};
	const Case cases[] = {
		{loopback, "127.0.0.1:8800", true},
		{loopback, "LocalHost:8800", true},
		{loopback, "[::1]:8800", true},
		{loopback, "[0:0:0:0:0:0:0:1]:8800", false}, // not the form a browser sends
		{loopback, "localhost", false},              // port 80
		{loopback, "127.0.0.1:8801", false},
		{loopback, "rebound.evil.example:8800", false},
		{loopback, "192.168.10.5:8800", false},
		{loopback, "", false},
		{loopback, "localhost:8800/x", false},
		{{{"127.0.0.1"}}, "localhost:8800", false}, // [::1] is another program's
		{{{"192.168.10.5"}}, "192.168.10.5:8800", true},
		{{{"192.168.10.5"}}, "localhost:8800", false},
		{{{"::1", "127.0.0.1"}}, "localhost:8800", true},
		{{{"::1"}}, "127.0.0.1:8800", false},
		{{{"0.0.0.0", "::1"}}, "127.0.0.1:8800", true},
		{{{"0.0.0.0", "::1"}}, "[::1]:8800", true},
		{{{"0.0.0.0", "::1"}}, "localhost:8800", true},
		{{{"0.0.0.0"}}, "[::1]:8800", false},
		{{{"0.0.0.0"}}, "localhost:8800", false},
		{{{"0.0.0.0", "::1"}}, "0.0.0.0:8800", false},
		{{{"0.0.0.0", "::1"}}, "rebound.evil.example:8800", false},
		{{{"::"}}, "localhost:8800", true},
		{{{"::"}}, "127.0.0.1:8800", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.listening.addresses.front() + " " + c.host);
		EXPECT_EQ(ServiceHosts(c.listening, 8800).names_this_service(c.host, 80), c.own);
	}
}

} // namespace
