// Which Origin headers open a WebSocket connection.
#include "OriginPolicy.h"

#include <gtest/gtest.h>

namespace {

using qel::service::OriginPolicy;

TEST(OriginPolicy, LetsInNativeClientsLoopbackPagesOwnPagesAndTheAllowList)
{
	const OriginPolicy policy({"https://App.Example.org", "http://intranet.example:8080", "not an origin"},
		"192.168.10.5", 8800);
	struct Case {
		const char *origin; // null: no header
		bool allowed;
	};
	const Case cases[] = {
		{nullptr, true},
		{"http://localhost", true},
		{"http://localhost:3000", true},
		{"https://127.0.0.1:8800", true},
		{"http://127.1.2.3", true},
		{"http://[::1]:8800", true},
		{"HTTP://LOCALHOST:8800", true},
		{"http://192.168.10.5:8800", true}, // a page the service serves itself
		{"http://192.168.10.5:9000", false},
		{"https://app.example.org", true},
		{"https://app.example.org:443", true},
		{"http://app.example.org", false},
		{"https://app.example.org:8443", false},
		{"http://intranet.example:8080", true},
		{"http://intranet.example", false},
		{"http://evil.example", false},
		{"http://localhost.evil.example", false},
		{"http://127.0.0.1.evil.example", false},
		{"http://evil.example@localhost", false},
		{"null", false},
		{"file://", false},
		{"", false},
		{"http://", false},
		{"http://localhost:0", false},
		{"http://localhost:99999", false},
		{"http://localhost/path", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.origin ? c.origin : "(none)");
		EXPECT_EQ(policy.allows(c.origin ? std::optional<std::string_view>(c.origin) : std::nullopt), c.allowed);
	}
}

TEST(OriginPolicy, AWildcardAddressAddsNoOwnOrigin)
{
	const OriginPolicy policy({}, "0.0.0.0", 8800);
	EXPECT_FALSE(policy.allows("http://0.0.0.0:8800"));
	EXPECT_FALSE(policy.allows("http://192.168.10.5:8800"));
}

} // namespace
