// What a listener and its sessions share. Sessions keep it alive; once
// stopped, the handler may no longer be called. Loop thread only.
#ifndef QEL_SERVICES_SERVER_SHARED_H
#define QEL_SERVICES_SERVER_SHARED_H

#include "ConnectionSlots.h"
#include "FrameBudget.h"
#include "ServiceHosts.h"
#include "WebServer.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_set>

namespace qel::services {

struct WebServer::Shared {
	Shared(ServerOptions o, WsHandler &h)
		: options(std::move(o)), handler(h), slots({options.max_connections, options.max_connections_per_peer,
												 options.max_connections_per_page, options.idle_limit}),
		  budget(options.max_frames_in_flight,
			  std::min(options.max_frames_in_flight, std::max(options.max_message, options.max_frames_in_flight / 2)),
			  free_frame_bytes)
	{
	}

	ServerOptions options;
	WsHandler &handler;
	ConnectionSlots slots;
	FrameBudget budget;
	std::optional<boost::asio::ssl::context> tls;
	std::list<boost::asio::ip::tcp::acceptor> acceptors; // the first at the address the options name
	uint16_t port = 0;                                   // once bound
	ServiceHosts hosts;                                  // once bound
	// The loopback address held beside the options' (loopback_partner), if
	// any; while it is unavailable, binding it is tried again on the timer.
	std::optional<boost::asio::ip::address> partner;
	std::optional<boost::asio::steady_timer> partner_retry;
	std::string notice;                      // why pages of "localhost" are refused, while they are
	std::unordered_set<WsConnection *> open; // connections that reached on_open
	bool stopped = false;
};

} // namespace qel::services

#endif
