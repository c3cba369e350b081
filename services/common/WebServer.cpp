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
	const auto partner = loopback_partner(address);
	auto &acceptors = shared_->acceptors;
	Listening listening{{options.address}};
	for (int attempt = 1;; attempt++) {
		acceptors.clear();
		const char *step = "";
		if ((error = listen_on(acceptors.emplace_back(io_), tcp::endpoint(address, options.port), step))) {
			failure_ = std::string(step) + " " + options.address + ":" + std::to_string(options.port);
			acceptors.clear();
			return error;
		}
		if (!partner)
			break;
		const error_code taken = listen_on(acceptors.emplace_back(io_), tcp::endpoint(*partner, port()), step);
		if (!taken) {
			listening.addresses.push_back(partner->to_string());
			break;
		}
		acceptors.pop_back();
		if (partner->is_v6() &&
			(taken == net::error::address_family_not_supported ||
				taken == boost::system::errc::address_not_available)) {
			listening.ipv6_loopback = false;
			break;
		}
		if (options.port == 0 && attempt < free_port_attempts)
			continue;
		notice_ = endpoint_text(*partner, port()) + " is held by another program: pages of http" +
			(options.tls ? "s" : "") + "://localhost:" + std::to_string(port()) + " are refused";
		break;
	}
	shared_->hosts = ServiceHosts(listening, port());
	for (auto &acceptor : acceptors)
		accept_connections(shared_, acceptor, io_);
	return {};
}

uint16_t WebServer::port() const
{
	error_code error;
	if (shared_->acceptors.empty())
		return 0;
	const auto endpoint = shared_->acceptors.front().local_endpoint(error);
	return error ? 0 : endpoint.port();
}

void WebServer::stop()
{
	if (shared_->stopped)
		return;
	shared_->stopped = true;
	for (auto &acceptor : shared_->acceptors) {
		error_code ignored;
		acceptor.close(ignored);
	}
	const auto open = std::move(shared_->open);
	shared_->open.clear();
	for (WsConnection *connection : open)
		connection->close();
}

} // namespace qel::services
