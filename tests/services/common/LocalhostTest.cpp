// A browser loads "localhost" from [::1] first: another local user who listens
// there at the service's port serves the pages of http://localhost:<port>,
// which then open WebSocket connections to the service on 127.0.0.1. The
// service holds [::1] at its port itself, and while it cannot, it refuses
// pages of "localhost"; its own pages on 127.0.0.1 and native clients go on.
#include "tests/services/support/ForeignClient.h"
#include "tests/services/support/QuietListener.h"
#include "tests/services/support/WsTestClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace qel;
using namespace std::chrono_literals;

// Another local user where the test may switch users, else the test itself.
uid_t Squatter()
{
	return test::can_switch_users() ? test::other_user : geteuid();
}

std::string Page(const std::string &host, uint16_t port)
{
	return "http://" + host + ":" + std::to_string(port);
}

TEST(Localhost, PagesOfLocalhostAreRefusedWhileAnotherProgramHoldsIPv6Loopback)
{
	test::ForeignListener squatter(Squatter(), 2s, "::1");
	ASSERT_NE(squatter.port(), 0);
	const uint16_t port = squatter.port();
	test::QuietListener service(services::ServerOptions{}, port);
	EXPECT_EQ(service.notice(),
		"[::1]:" + std::to_string(port) + " is held by another program: pages of " + Page("localhost", port) +
			" are refused");
	EXPECT_EQ(test::handshake_status(port, Page("localhost", port)), 403);
	EXPECT_EQ(test::handshake_status(port, Page("[::1]", port)), 403);
	EXPECT_EQ(test::handshake_status(port, Page("127.0.0.1", port)), 101) << "the service's own page";
	EXPECT_EQ(test::handshake_status(port, std::nullopt), 101) << "a native client";
	EXPECT_EQ(test::http_get(port, "/", nullptr, "localhost:" + std::to_string(port)).status, 421);
}

TEST(Localhost, TheServiceHoldsIPv6LoopbackAtItsPortSoLocalhostLeadsOnlyToIt)
{
	test::QuietListener service(services::ServerOptions{});
	const uint16_t port = service.port();
	EXPECT_EQ(service.notice(), "");
	EXPECT_EQ(test::handshake_status(port, Page("localhost", port), "::1"), 101) << "a page of localhost on [::1]";
	EXPECT_EQ(test::handshake_status(port, Page("localhost", port)), 101);
	test::ForeignListener squatter(Squatter(), 1s, "::1", port);
	EXPECT_EQ(squatter.port(), 0) << "nobody else can take [::1] at the port";
}

} // namespace
