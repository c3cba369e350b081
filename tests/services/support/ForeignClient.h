// A client or a listener run as another local user: a forked child that
// takes the user's ids and reports what the other end sent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qel::test {

// The unprivileged user tests switch to ("nobody").
inline constexpr uid_t other_user = 65534;

// Whether this process may switch users (tests run as root in CI).
bool can_switch_users();

struct ForeignAnswer {
	bool connected = false;
	bool closed = false; // the service ended the connection within the limit
	std::string bytes;   // what it sent before that
};

// user: the ids the child takes (this process's own: no switch).
ForeignAnswer exchange_as_user(uid_t user, uint16_t port, const std::string &request,
	std::chrono::milliseconds limit = std::chrono::seconds(5));

// A listener run as another local user: a forked child that takes the
// user's ids, listens at the address (a free port when port is 0), accepts
// one client and hands back what that client sent before it closed or the
// time ran out.
class ForeignListener
{
public:
	ForeignListener(uid_t user, std::chrono::milliseconds limit, const std::string &address = "127.0.0.1",
		uint16_t port = 0);
	~ForeignListener();
	ForeignListener(const ForeignListener &) = delete;
	ForeignListener &operator=(const ForeignListener &) = delete;

	uint16_t port() const { return port_; } // 0: it could not listen there
	// Waits for the child's report; "connected": a client came.
	ForeignAnswer received();

private:
	pid_t pid_ = -1;
	int report_ = -1;
	uint16_t port_ = 0;
};

// An HTTP request of a WebSocket handshake, without an Origin header.
std::string websocket_upgrade_request(uint16_t port);

} // namespace qel::test
