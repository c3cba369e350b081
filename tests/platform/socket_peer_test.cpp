// The owner of the other end of a loopback TCP connection, asked from both
// ends, with the client run as another user where the test may switch users.
#include "platform/ipc/socket_peer.h"
#include "platform/files/unique_fd.h"

#include <gmock/gmock.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using qel::platform::tcp_peer_uid;

namespace {

// Used both as the user the child switches to and, for any child not running as root, as its group
// id.
constexpr uid_t nobody = 65534;

using Fd = qel::platform::UniqueFd;

// A listener on the loopback address of the family, on a free port.
struct Listener
{
	Fd socket;
	// Starts zeroed, so the port is 0 and bind picks a free one. getsockname then writes back the
	// chosen port, which the client connects to.
	sockaddr_storage address{};
	// Holds the size of the family's address before bind, and is updated by getsockname.
	socklen_t length = 0;
};

// Returns nullopt when socket, bind, listen or getsockname fails, for instance on a host without
// an IPv6 loopback address; the test then skips.
std::optional<Listener> listen_on_loopback(int family)
{
	Listener listener{ Fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) };
	// Any family other than AF_INET is handled as IPv6.
	if (family == AF_INET)
	{
		auto &in = reinterpret_cast<sockaddr_in &>(listener.address);
		in.sin_family = AF_INET;
		in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		listener.length = sizeof in;
	}
	else
	{
		auto &in6 = reinterpret_cast<sockaddr_in6 &>(listener.address);
		in6.sin6_family = AF_INET6;
		in6.sin6_addr = in6addr_loopback;
		listener.length = sizeof in6;
	}
	auto *address = reinterpret_cast<sockaddr *>(&listener.address);
	// The descriptor check comes first, so a -1 socket is never passed to bind; the chain stops at
	// the first call that fails.
	if (listener.socket.get() < 0 || bind(listener.socket.get(), address, listener.length) != 0 ||
		listen(listener.socket.get(), 4) != 0 || getsockname(listener.socket.get(), address, &listener.length) != 0)
		return std::nullopt;
	return listener;
}

// What the client process saw: its lookup of the service's end.
struct ClientView
{
	// The whole struct is written and read as raw bytes through a pipe, so it must stay trivially
	// copyable and hold no pointers.
	bool connected = false;
	long service_uid = -1; // -1: no answer
};

// Connects from a child process running as `user`, keeps the connection until
// the test has asked, and reports the child's own lookup through a pipe.
class ForeignClient
{
public:
	// If a pipe or fork fails, pid_ stays -1, so the destructor waits for no process.
	ForeignClient(const Listener &listener, uid_t user)
	{
		// report carries the ClientView from child to parent. hold keeps the child alive: the
		// child blocks reading it until the parent closes the write end.
		int report[2], hold[2];
		if (pipe(report) != 0 || pipe(hold) != 0)
			return;
		pid_ = fork();
		if (pid_ == 0)
		{
			close(report[0]);
			close(hold[1]);
			ClientView view;
			// The group is set before the user, because once the user id is no longer root the
			// process can no longer change its groups. Root keeps group 0; any other user gets
			// group nobody.
			if (setresgid(user == 0 ? 0 : nobody, user == 0 ? 0 : nobody, user == 0 ? 0 : nobody) == 0 &&
				setresuid(user, user, user) == 0)
			{
				// connect completes against the listen backlog without the parent calling accept,
				// so the child can ask about its peer while the parent still waits on the report.
				const int client = socket(listener.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
				view.connected =
					connect(client, reinterpret_cast<const sockaddr *>(&listener.address), listener.length) == 0;
				if (const auto uid = tcp_peer_uid(client))
					view.service_uid = static_cast<long>(*uid);
			}
			(void)!write(report[1], &view, sizeof view);
			// The read returns at end-of-file once the parent closes its write end of hold. Until
			// then the connection stays open while the parent accepts and asks about its own end.
			char byte;
			(void)!read(hold[0], &byte, 1);
			// _exit skips the atexit handlers and static destructors the child inherited through
			// fork, including the test framework's.
			_exit(0);
		}
		// Closing the parent's copy of report's write end means view() reads end-of-file if the
		// child exits without writing, instead of blocking.
		close(report[1]);
		close(hold[0]);
		report_ = Fd(report[0]);
		hold_ = Fd(hold[1]);
	}

	~ForeignClient()
	{
		// Closing hold first releases the child from its read; in the other order waitpid would
		// wait forever.
		hold_.reset();
		if (pid_ > 0)
			waitpid(pid_, nullptr, 0);
	}

	// Blocks until the child writes. A short read or a failed read gives a default view with
	// connected false, which the test's assertion then reports. The child writes only one report.
	ClientView view() const
	{
		ClientView view;
		if (read(report_.get(), &view, sizeof view) != static_cast<ssize_t>(sizeof view))
			return {};
		return view;
	}

private:
	pid_t pid_ = -1;
	Fd report_, hold_;
};

struct PeerCase
{
	const char *name;
	int family;
	bool other_user;
};

// gtest calls this to print the parameter in failure messages instead of dumping its bytes.
void PrintTo(const PeerCase &c, std::ostream *out)
{
	*out << c.name;
}

class SocketPeerTest : public ::testing::TestWithParam<PeerCase>
{};

TEST_P(SocketPeerTest, EachEndNamesTheOtherEndsOwner)
{
	const PeerCase &c = GetParam();
	if (c.other_user && geteuid() != 0)
		GTEST_SKIP() << "switching users needs root";
	auto listener = listen_on_loopback(c.family);
	if (!listener)
		GTEST_SKIP() << "no loopback address of this family";
	// In the same-user cases the client keeps the test's own user, so both lookups expect
	// geteuid().
	const uid_t client_user = c.other_user ? nobody : geteuid();

	ForeignClient client(*listener, client_user);
	const ClientView view = client.view();
	ASSERT_TRUE(view.connected);
	EXPECT_EQ(view.service_uid, static_cast<long>(geteuid())) << "the client's lookup of the service";

	// accept comes after view() has returned. This works because the connection already sits in
	// the backlog, and the held child keeps it open.
	const Fd accepted(accept4(listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
	ASSERT_GE(accepted.get(), 0);
	EXPECT_EQ(tcp_peer_uid(accepted.get()), client_user) << "the service's lookup of the client";
}

// The last argument makes each case's name the suffix of the test name, for example
// ipv4_other_user.
INSTANTIATE_TEST_SUITE_P(Loopback, SocketPeerTest,
	::testing::Values(PeerCase{ "ipv4_same_user", AF_INET, false }, PeerCase{ "ipv4_other_user", AF_INET, true },
		PeerCase{ "ipv6_same_user", AF_INET6, false }, PeerCase{ "ipv6_other_user", AF_INET6, true }),
	[](const auto &info) { return std::string(info.param.name); });

// Three inputs must each give nullopt: a TCP socket that never connected, a connected Unix-domain
// pair that is not TCP, and an invalid descriptor.
TEST(SocketPeer, NoAnswerWithoutATcpConnection)
{
	const Fd unconnected(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
	EXPECT_EQ(tcp_peer_uid(unconnected.get()), std::nullopt);

	int pair[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
	// other stays open, so local is still connected when it is looked up.
	const Fd local(pair[0]), other(pair[1]);
	EXPECT_EQ(tcp_peer_uid(local.get()), std::nullopt);

	EXPECT_EQ(tcp_peer_uid(-1), std::nullopt);
}

} // namespace
