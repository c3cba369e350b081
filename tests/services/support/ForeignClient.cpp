/*
 * Runs a TCP client or a one-shot listener in a forked child, which may first take another user's
 * group and user ids, and carries the outcome back to the parent through a pipe. The child writes
 * a fixed Report header and then up to max_answer bytes gathered by collect. The parent's
 * read_report reads the header, then loops until that many bytes arrive or the pipe ends.
 * exchange_as_user forks, reads the report and reaps the child at once. ForeignListener first
 * reads the two-byte port the child writes after binding; received later reads the report and
 * reaps the child, and the destructor runs it if a test never does.
 */
#include "ForeignClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <time.h>

#include <cstring>

namespace qel::test {

namespace {

// What the child reports through the pipe: a header, then the bytes.
struct Report {
	bool connected;
	// True when read returned 0 or failed, that is, the stream ended before the limit ran out.
	bool closed;
	size_t length;
};

// Caps both the child's static buffer and the report body; collect stops at exactly this many
// bytes, so a longer answer is cut here with closed left false.
constexpr size_t max_answer = 4096;

// Reads what the other end sends until it closes, the buffer is full or the
// time runs out.
void collect(int socket, std::chrono::milliseconds limit, Report &header, char (&answer)[max_answer])
{
	timespec started{};
	clock_gettime(CLOCK_MONOTONIC, &started);
	for (;;) {
		timespec now{};
		clock_gettime(CLOCK_MONOTONIC, &now);
		// Counts milliseconds since the start, so the limit covers the whole exchange rather than
		// each wait: with a 5000 ms limit and 4200 ms spent, the next poll waits at most 800 ms.
		const long spent = (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
		pollfd wait{socket, POLLIN, 0};
		// A timeout or a poll error ends collection without setting closed, which tells the caller
		// the peer stayed open.
		if (spent >= limit.count() || poll(&wait, 1, static_cast<int>(limit.count() - spent)) <= 0)
			break;
		// Reads only into the space left, so length never passes max_answer.
		const ssize_t n = read(socket, answer + header.length, max_answer - header.length);
		if (n <= 0) {
			header.closed = true;
			break;
		}
		header.length += static_cast<size_t>(n);
		if (header.length == max_answer)
			break;
	}
}

// Only system calls between fork and _exit: the test process has threads.
[[noreturn]] void run_child(int report, uid_t user, uint16_t port, const std::string &request,
	std::chrono::milliseconds limit)
{
	// Static rather than on the stack; only the child writes it.
	static char answer[max_answer];
	Report header{false, false, 0};
	// Group ids are set before user ids, since a process that is no longer root may not change its
	// groups. A failure exits with status 2 and no report, so the parent's header read comes up
	// short and it returns a default answer.
	if (user != geteuid() && (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0))
		_exit(2);
	const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// A refused connection is still reported, with connected false and no bytes.
	header.connected = connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
	if (header.connected && write(client, request.data(), request.size()) >= 0)
		collect(client, limit, header, answer);
	(void)!write(report, &header, sizeof header);
	(void)!write(report, answer, header.length);
	_exit(0);
}

// Accepts one client at the address (and port, 0: a free one) as the user,
// tells the port through the pipe, and reports what the client sent.
[[noreturn]] void run_listener(int report, uid_t user, std::chrono::milliseconds limit, const sockaddr_storage &where,
	socklen_t length)
{
	static char answer[max_answer];
	Report header{false, false, 0};
	if (user != geteuid() && (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0))
		_exit(2);
	// Copied because getsockname overwrites it with the bound address, which carries the port the
	// kernel chose when the requested port was 0.
	sockaddr_storage address = where;
	const int listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// A failure here exits with status 3 before the port is written, so the constructor's port
	// read fails and port_ becomes 0.
	if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(listener, 4) != 0 ||
		getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
		_exit(3);
	const uint16_t port = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
															  : reinterpret_cast<sockaddr_in &>(address).sin_port);
	(void)!write(report, &port, sizeof port);
	pollfd wait{listener, POLLIN, 0};
	// One client is awaited for up to limit, and collect then has its own limit, so the child may
	// run for up to twice limit.
	if (poll(&wait, 1, static_cast<int>(limit.count())) == 1) {
		const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
		header.connected = client >= 0;
		if (header.connected)
			collect(client, limit, header, answer);
	}
	(void)!write(report, &header, sizeof header);
	(void)!write(report, answer, header.length);
	_exit(0);
}

// Returns a default answer (not connected, not closed, no bytes) when the child ended before
// writing a full header; a body cut short keeps only the bytes that arrived.
ForeignAnswer read_report(int pipe_end)
{
	ForeignAnswer answer;
	Report header{};
	if (read(pipe_end, &header, sizeof header) != static_cast<ssize_t>(sizeof header))
		return answer;
	answer.connected = header.connected;
	answer.closed = header.closed;
	answer.bytes.resize(header.length);
	size_t done = 0;
	while (done < header.length) {
		const ssize_t n = read(pipe_end, answer.bytes.data() + done, header.length - done);
		if (n <= 0)
			break;
		done += static_cast<size_t>(n);
	}
	answer.bytes.resize(done);
	return answer;
}

} // namespace

bool can_switch_users()
{
	return geteuid() == 0;
}

ForeignAnswer exchange_as_user(uid_t user, uint16_t port, const std::string &request, std::chrono::milliseconds limit)
{
	int pipe_ends[2];
	if (pipe2(pipe_ends, O_CLOEXEC) != 0)
		return {};
	const pid_t child = fork();
	if (child == 0) {
		close(pipe_ends[0]);
		run_child(pipe_ends[1], user, port, request, limit);
	}
	// The parent closes its write end so that read_report sees end of file once the child exits,
	// instead of blocking on its own open copy.
	close(pipe_ends[1]);
	const ForeignAnswer answer = child > 0 ? read_report(pipe_ends[0]) : ForeignAnswer{};
	close(pipe_ends[0]);
	if (child > 0)
		waitpid(child, nullptr, 0);
	return answer;
}

// Tries the address as IPv4 first, then as IPv6; an address that neither accepts leaves pid_ -1
// and port_ 0, so received reports nothing.
ForeignListener::ForeignListener(uid_t user, std::chrono::milliseconds limit, const std::string &address, uint16_t port)
{
	sockaddr_storage where{};
	socklen_t length = 0;
	if (auto &v4 = reinterpret_cast<sockaddr_in &>(where); inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
		v4.sin_family = AF_INET;
		v4.sin_port = htons(port);
		length = sizeof v4;
	} else if (auto &v6 = reinterpret_cast<sockaddr_in6 &>(where);
			   inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
		v6.sin6_family = AF_INET6;
		v6.sin6_port = htons(port);
		length = sizeof v6;
	} else
		return;
	int pipe_ends[2];
	if (pipe2(pipe_ends, O_CLOEXEC) != 0)
		return;
	pid_ = fork();
	if (pid_ == 0) {
		close(pipe_ends[0]);
		run_listener(pipe_ends[1], user, limit, where, length);
	}
	close(pipe_ends[1]);
	report_ = pipe_ends[0];
	// Blocks until the child has bound and written its port, so a caller can connect as soon as
	// the constructor returns.
	if (pid_ < 0 || read(report_, &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_))
		port_ = 0;
}

ForeignListener::~ForeignListener()
{
	// Reaps the child if received was never called; with no client this waits until the child's
	// limit runs out.
	received();
}

ForeignAnswer ForeignListener::received()
{
	// After the first call pid_ is -1, so later calls, the destructor's among them, return an
	// empty answer.
	if (pid_ <= 0)
		return {};
	const ForeignAnswer answer = read_report(report_);
	close(report_);
	waitpid(pid_, nullptr, 0);
	pid_ = -1;
	return answer;
}

std::string websocket_upgrade_request(uint16_t port)
{
	return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
		"\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
		"Sec-WebSocket-Version: 13\r\n\r\n";
}

} // namespace qel::test
