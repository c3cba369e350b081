/*
 * Binds a server's listening sockets and runs one accept loop per acceptor. accept_connections
 * posts a single async_accept. on_accept checks the peer's local user, starts an HttpSession over
 * a plain or TLS stream inside a connection slot, and posts the next accept, so one accept stays
 * pending until the server stops or the acceptor is closed. listen_on, loopback_partner and
 * bind_partner bind the configured address and its loopback partner. When the partner is not held,
 * refuse_localhost records a notice in the shared state, and for an unavailable partner it keeps
 * retrying the bind on a timer.
 */
#include "Listener.h"

#include "HttpSession.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qel::services {

using namespace sessions;

namespace {

// "address:port" of the peer, and the address alone.
std::pair<std::string, std::string> peer_of(const tcp::socket &socket)
{
	error_code error;
	const auto endpoint = socket.remote_endpoint(error);
	if (error)
		return {"?", "?"};
	std::string address = endpoint.address().to_string();
	return {address + ":" + std::to_string(endpoint.port()), address};
}

void on_accept(const std::shared_ptr<Shared> &shared, tcp::acceptor &acceptor, net::io_context &io, error_code error,
	tcp::socket socket)
{
	// operation_aborted arrives when the acceptor is closed, so the loop ends here without posting
	// another accept.
	if (shared->stopped || error == net::error::operation_aborted)
		return;
	if (error) {
		// Out of descriptors and the like: try again shortly rather than spin.
		auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(50));
		// The handler holds its own timer, which keeps it alive until it fires; the wait's error
		// is ignored, so only stopped prevents the re-arm.
		timer->async_wait([shared, &acceptor, &io, timer](error_code) {
			if (!shared->stopped)
				accept_connections(shared, acceptor, io);
		});
		return;
	}
	// Before a byte is read: a local client of another user gets nothing.
	std::optional<uid_t> owner;
	// owner receives the local user the kernel reports, and the session is given it.
	if (!shared->options.peers.admits(socket.native_handle(), &owner)) {
		error_code ignored;
		socket.close(ignored);
		// A refused client must not end the loop, so the next accept is posted here as well.
		accept_connections(shared, acceptor, io);
		return;
	}
	auto [peer, address] = peer_of(socket);
	// The lambda runs before on_accept returns, so capturing by reference is enough; address needs
	// an init-capture because a structured binding cannot be captured directly before C++20.
	const auto start = [&, &address = address](auto session) {
		// The eviction callback holds only a weak pointer, so the slot never keeps a session
		// alive; a session that has already ended is simply skipped.
		auto slot = shared->slots.admit(address, [weak = std::weak_ptr(session)] {
			if (const auto held = weak.lock())
				held->evict();
		});
		session->run(std::move(slot));
	};
	if (shared->tls)
		start(std::make_shared<HttpSession<TlsStream>>(shared, std::move(peer), address, owner, std::move(socket),
			*shared->tls));
	else
		start(std::make_shared<HttpSession<PlainStream>>(shared, std::move(peer), address, owner, std::move(socket)));
	// Posted after the session starts, so each acceptor has exactly one accept pending.
	accept_connections(shared, acceptor, io);
}

} // namespace

void accept_connections(const std::shared_ptr<Shared> &shared, tcp::acceptor &acceptor, net::io_context &io)
{
	acceptor.async_accept(io, [shared, &acceptor, &io](error_code error, tcp::socket socket) {
		on_accept(shared, acceptor, io, error, std::move(socket));
	});
}

error_code listen_on(tcp::acceptor &acceptor, const tcp::endpoint &endpoint, const char *&step)
{
	error_code error;
	step = "open";
	// step is set before each call, so on failure it names the call that failed.
	if (acceptor.open(endpoint.protocol(), error); error)
		return error;
	step = "dual stack";
	// Only "::" gets v6_only turned off, so it takes IPv4 as well; every other address keeps the
	// system default.
	if (endpoint.address().is_v6() && endpoint.address().is_unspecified())
		acceptor.set_option(net::ip::v6_only(false), error);
	if (error)
		return error;
	step = "reuse address";
	// reuse_address lets a restarted service bind a port whose old connections are still in
	// TIME_WAIT.
	if (acceptor.set_option(net::socket_base::reuse_address(true), error); error)
		return error;
	step = "bind";
	if (acceptor.bind(endpoint, error); error)
		return error;
	step = "listen";
	acceptor.listen(net::socket_base::max_listen_connections, error);
	return error;
}

std::optional<net::ip::address> loopback_partner(const net::ip::address &address)
{
	if (address.is_v4() && (address.is_unspecified() || address == net::ip::address_v4::loopback()))
		return net::ip::address_v6::loopback();
	if (address.is_v6() && address.is_loopback())
		return net::ip::address_v4::loopback();
	return std::nullopt;
}

std::string endpoint_text(const net::ip::address &address, uint16_t port)
{
	return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" + std::to_string(port);
}

PartnerState bind_partner(std::list<tcp::acceptor> &acceptors, net::io_context &io, const net::ip::address &partner,
	uint16_t port)
{
	const char *step = "";
	// The acceptor is built in the list first so listen_on works on it where it stays; std::list
	// keeps its address stable as more acceptors are added.
	const error_code error = listen_on(acceptors.emplace_back(io), tcp::endpoint(partner, port), step);
	if (!error)
		return PartnerState::held;
	acceptors.pop_back();
	// These two errors mean the host has no such address, so the bind is retried later; any other
	// error, such as address in use, counts as taken and is never retried.
	return error == net::error::address_family_not_supported || error == boost::system::errc::address_not_available
		? PartnerState::unavailable
		: PartnerState::taken;
}

namespace {

void set_notice(Shared &shared, PartnerState state)
{
	const std::string localhost =
		std::string("http") + (shared.options.tls ? "s" : "") + "://localhost:" + std::to_string(shared.port);
	// shared.partner must be set before any call.
	const std::string partner = endpoint_text(*shared.partner, shared.port);
	if (state == PartnerState::taken)
		shared.notice = partner + " is held by another program: pages of " + localhost + " are refused";
	else if (state == PartnerState::unavailable)
		shared.notice =
			partner + " is not available: pages of " + localhost + " are refused until the service holds it";
	else
		shared.notice.clear();
}

void retry_partner(const std::shared_ptr<Shared> &shared, net::io_context &io)
{
	// Waits loopback_retry between attempts; a cancelled wait reports an error and ends the
	// retries.
	shared->partner_retry->expires_after(shared->options.loopback_retry);
	shared->partner_retry->async_wait([shared, &io](error_code error) {
		if (error || shared->stopped)
			return;
		const PartnerState state = bind_partner(shared->acceptors, io, *shared->partner, shared->port);
		set_notice(*shared, state);
		if (state == PartnerState::held) {
			// hosts is replaced by a copy that includes the partner, so "localhost" becomes one of
			// the service's own hosts once both loopbacks are covered.
			shared->hosts = shared->hosts.holding(shared->partner->to_string());
			accept_connections(shared, shared->acceptors.back(), io);
		} else if (state == PartnerState::unavailable) {
			// Unavailable again schedules another try; taken ends the retries and leaves its
			// notice in place.
			retry_partner(shared, io);
		}
	});
}

} // namespace

void refuse_localhost(const std::shared_ptr<Shared> &shared, net::io_context &io, PartnerState state)
{
	set_notice(*shared, state);
	// Held clears the notice and taken only sets it; neither starts a timer.
	if (state != PartnerState::unavailable)
		return;
	// The timer is created here, before retry_partner, which dereferences partner_retry.
	shared->partner_retry.emplace(io);
	retry_partner(shared, io);
}

} // namespace qel::services
