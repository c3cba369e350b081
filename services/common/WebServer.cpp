/*
 * Implements WebServer on a Shared state object that the accept and connection code also receives.
 * start loads TLS into it, parses the address, binds, and may bind a loopback partner at the same
 * port. It then publishes the host names and starts accepting. stop marks the state stopped,
 * closes the acceptors and closes every open connection, and the destructor runs it.
 */
#include "WebServer.h"

#include "Listener.h"
#include "ServerShared.h"
#include "TlsContext.h"

namespace qel::services {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

WebServer::WebServer(net::io_context &io, ServerOptions options, WsHandler &handler)
	: io_(io), shared_(std::make_shared<Shared>(std::move(options), handler))
{
}

WebServer::~WebServer()
{
	stop();
}

error_code WebServer::start()
{
	error_code error;
	const auto &options = shared_->options;
	// The TLS context is emplaced into the shared state first, and load_tls_context fills it and
	// sets failure_ on error.
	if (options.tls &&
		(error = load_tls_context(shared_->tls.emplace(ssl::context::tls_server), *options.tls, failure_)))
		return error;
	const auto address = net::ip::make_address(options.address, error);
	if (error) {
		failure_ = "address " + options.address;
		return error;
	}
	// Any free port may do: one whose loopback partner is taken is given up
	// for another, a few times.
	constexpr int free_port_attempts = 8;
	shared_->partner = loopback_partner(address);
	auto &acceptors = shared_->acceptors;
	PartnerState partner = PartnerState::held;
	// The loop retries only while the partner address is taken, the port was 0, and fewer than 8
	// attempts have run. Example: port 0 picks 40001, [::1]:40001 is taken, so every acceptor is
	// dropped and another port is bound.
	for (int attempt = 1;; attempt++) {
		acceptors.clear();
		const char *step = "";
		if ((error = listen_on(acceptors.emplace_back(io_), tcp::endpoint(address, options.port), step))) {
			failure_ = std::string(step) + " " + options.address + ":" + std::to_string(options.port);
			// After a failure, port() reads 0 and no acceptor stays open.
			acceptors.clear();
			shared_->port = 0;
			return error;
		}
		error_code unknown;
		shared_->port = acceptors.front().local_endpoint(unknown).port();
		if (!shared_->partner)
			break;
		partner = bind_partner(acceptors, io_, *shared_->partner, shared_->port);
		// With a fixed port, or after the last attempt, the taken partner stays taken and
		// localhost pages are refused below.
		if (partner != PartnerState::taken || options.port != 0 || attempt == free_port_attempts)
			break;
	}
	Listening listening{{options.address}};
	// The partner's address is published only when it is actually bound.
	if (shared_->partner && partner == PartnerState::held)
		listening.addresses.push_back(shared_->partner->to_string());
	shared_->hosts = ServiceHosts(listening, shared_->port);
	for (auto &acceptor : acceptors)
		accept_connections(shared_, acceptor, io_);
	if (shared_->partner && partner != PartnerState::held)
		refuse_localhost(shared_, io_, partner);
	return {};
}

const std::string &WebServer::notice() const
{
	return shared_->notice;
}

uint16_t WebServer::port() const
{
	return shared_->port;
}

void WebServer::stop()
{
	if (shared_->stopped)
		return;
	shared_->stopped = true;
	if (shared_->partner_retry)
		shared_->partner_retry->cancel();
	for (auto &acceptor : shared_->acceptors) {
		error_code ignored;
		acceptor.close(ignored);
	}
	// The set is moved out and cleared before closing. Since stopped is already set, a closing
	// connection's finish neither finds itself in it nor calls the handler.
	const auto open = std::move(shared_->open);
	shared_->open.clear();
	for (WsConnection *connection : open)
		connection->close();
}

} // namespace qel::services
