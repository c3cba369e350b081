// The listening sockets of a WebServer: how they are bound, which loopback
// address each must hold beside its own, and the loop that accepts their
// connections.
#ifndef QEL_SERVICES_LISTENER_H
#define QEL_SERVICES_LISTENER_H

#include "WebServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace qel::services {

// Accepts the connections of acceptor until the server stops: a local
// client of another user is closed before a byte is read, the rest start
// their sessions in the room the connection slots give them.
void accept_connections(const std::shared_ptr<WebServer::Shared> &shared, boost::asio::ip::tcp::acceptor &acceptor,
	boost::asio::io_context &io);

// Opens, binds and listens; step names the step that failed. A socket on
// "::" takes IPv4 connections too.
boost::system::error_code listen_on(boost::asio::ip::tcp::acceptor &acceptor,
	const boost::asio::ip::tcp::endpoint &endpoint, const char *&step);

// The loopback address a listener on address must hold as well, so that
// "localhost", which leads to both, leads only to the service: [::1] beside
// 127.0.0.1 (or every IPv4 address), 127.0.0.1 beside [::1]; none when the
// address takes in neither or both.
std::optional<boost::asio::ip::address> loopback_partner(const boost::asio::ip::address &address);

// "127.0.0.1:8800", "[::1]:8800".
std::string endpoint_text(const boost::asio::ip::address &address, uint16_t port);

// What became of binding a listener's loopback partner: held; unavailable,
// as this host has no such address (yet); taken by another program.
enum class PartnerState { held, unavailable, taken };

// Binds the partner at port; once held its acceptor is the last of
// acceptors.
PartnerState bind_partner(std::list<boost::asio::ip::tcp::acceptor> &acceptors, boost::asio::io_context &io,
	const boost::asio::ip::address &partner, uint16_t port);

// After start, when the partner is not held: pages of "localhost" are
// refused until it is, and the notice says why. An unavailable partner is bound as soon as
// a retry finds it, and "localhost" is the service's from then on; once
// another program took it, pages of "localhost" stay refused, as that
// program may have served them.
void refuse_localhost(const std::shared_ptr<WebServer::Shared> &shared, boost::asio::io_context &io,
	PartnerState state);

} // namespace qel::services

#endif
