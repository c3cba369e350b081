// A browser loads "localhost" from [::1] first: another local user who listens
// there at the service's port serves the pages of http://localhost:<port>,
// which then open WebSocket connections to the service on 127.0.0.1. The
// service holds [::1] at its port itself, and while it does not, it refuses
// pages of "localhost"; its own pages on 127.0.0.1 and native clients go on.
// A host whose loopback has no IPv6 yet is no exception: the service takes
// [::1] once it comes up, unless another program got there first.
#include "tests/services/support/ForeignClient.h"
#include "tests/services/support/OwnNamespaces.h"
#include "tests/services/support/QuietListener.h"
#include "tests/services/support/WsTestClient.h"

#include "platform/files/unique_fd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <thread>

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

// Switches IPv6 on this network namespace's loopback on or off.
bool SetLoopbackIPv6(bool on)
{
	const platform::UniqueFd file(open("/proc/sys/net/ipv6/conf/lo/disable_ipv6", O_WRONLY | O_CLOEXEC));
	return file && write(file.get(), on ? "0" : "1", 1) == 1;
}

bool BringLoopbackUp()
{
	const platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	ifreq request{};
	std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
	if (!socket || ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0)
		return false;
	request.ifr_flags |= IFF_UP;
	return ioctl(socket.get(), SIOCSIFFLAGS, &request) == 0;
}

// A listener of another program at [::1]:port; with free_bind, bound even
// while this host has no such address yet.
platform::UniqueFd ListenAtIPv6Loopback(uint16_t port, bool free_bind)
{
	constexpr int ipv6_freebind = 78; // IPV6_FREEBIND
	platform::UniqueFd socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
	const int on = 1;
	sockaddr_in6 address{};
	address.sin6_family = AF_INET6;
	address.sin6_port = htons(port);
	address.sin6_addr = in6addr_loopback;
	if (!socket || (free_bind && setsockopt(socket.get(), IPPROTO_IPV6, ipv6_freebind, &on, sizeof on) != 0) ||
		bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
		listen(socket.get(), 4) != 0)
		return platform::UniqueFd();
	return socket;
}

// Runs scenario in a network namespace of its own whose loopback is up, with
// IPv6 or without.
std::optional<std::string> InOwnNetwork(bool ipv6, const std::function<std::string()> &scenario)
{
	return test::in_own_namespaces(
		CLONE_NEWNET, [ipv6] { return SetLoopbackIPv6(ipv6) && BringLoopbackUp(); }, scenario);
}

template <class Condition>
bool WaitFor(Condition condition)
{
	for (int i = 0; i < 500; i++) {
		if (condition())
			return true;
		std::this_thread::sleep_for(20ms);
	}
	return false;
}

std::string NoticeKind(const std::string &notice)
{
	if (notice.empty())
		return "none";
	if (notice.find("is held by another program") != std::string::npos)
		return "held by another";
	if (notice.find("is not available") != std::string::npos)
		return "not available";
	return notice;
}

// Whether the loopback's IPv6 is there at the start, and what becomes of
// [::1] at the service's port after.
enum class Later { nothing, ipv6_comes_up, taken_as_ipv6_comes_up };

std::string Observe(Later later)
{
	services::ServerOptions options;
	options.loopback_retry = 20ms;
	test::QuietListener service(options);
	const uint16_t port = service.port();
	const auto localhost = [&] { return test::handshake_status(port, Page("localhost", port)); };
	std::ostringstream seen;
	seen << "at start: " << NoticeKind(service.notice()) << ", localhost " << localhost() << "\n";
	if (later == Later::taken_as_ipv6_comes_up) {
		// Bound while the address does not exist yet, it holds it once it does.
		platform::UniqueFd squatter = ListenAtIPv6Loopback(port, true);
		if (!squatter)
			return "no other program could take [::1]";
		SetLoopbackIPv6(true);
		WaitFor([&] { return NoticeKind(service.notice()) == "held by another"; });
		seen << "then: " << NoticeKind(service.notice()) << ", localhost " << localhost() << "\n";
		squatter.reset();
		seen << "after it left: localhost " << localhost() << "\n";
		return seen.str();
	}
	if (later == Later::ipv6_comes_up) {
		SetLoopbackIPv6(true);
		WaitFor([&] { return localhost() == 101; });
	}
	seen << "then: " << NoticeKind(service.notice()) << ", localhost " << localhost() << ", on [::1] "
		 << test::handshake_status(port, Page("localhost", port), "::1")
		 << ", others listen at [::1]: " << (ListenAtIPv6Loopback(port, false) ? "yes" : "no") << "\n";
	return seen.str();
}

TEST(Localhost, IsTheServicesOnlyWhileItHoldsIPv6LoopbackWhateverTheLoopbackHadAtTheStart)
{
	struct Case {
		const char *what;
		bool ipv6_at_start;
		Later later;
		const char *seen;
	};
	const Case cases[] = {
		{"IPv6 on the loopback at the start", true, Later::nothing,
			"at start: none, localhost 101\n"
			"then: none, localhost 101, on [::1] 101, others listen at [::1]: no\n"},
		{"IPv6 comes up later", false, Later::ipv6_comes_up,
			"at start: not available, localhost 403\n"
			"then: none, localhost 101, on [::1] 101, others listen at [::1]: no\n"},
		{"another program holds [::1] as IPv6 comes up", false, Later::taken_as_ipv6_comes_up,
			"at start: not available, localhost 403\n"
			"then: held by another, localhost 403\n"
			"after it left: localhost 403\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const auto seen = InOwnNetwork(c.ipv6_at_start, [&] { return Observe(c.later); });
		if (!seen)
			GTEST_SKIP() << "a network namespace of its own needs root and IPv6 in the kernel";
		EXPECT_EQ(*seen, c.seen);
	}
}

} // namespace
