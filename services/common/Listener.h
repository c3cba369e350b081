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

} // namespace qel::services

#endif
