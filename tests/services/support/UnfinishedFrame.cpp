/*
 * Opens a WebSocket to the loopback port through Beast, with an Origin header when one is given.
 * It then writes a raw frame header and part of the payload straight onto the TCP socket, past
 * Beast's framing. send adds more raw bytes, and closed watches the socket for the server ending
 * it.
 */
#include "UnfinishedFrame.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <vector>

namespace qel::test {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

UnfinishedFrame::UnfinishedFrame(uint16_t port, uint64_t frame_bytes, size_t sent_bytes,
	const std::optional<std::string> &origin)
	: ws_(io_)
{
	net::connect(ws_.next_layer(), std::vector{net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port)});
	ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type &request) {
		if (origin)
			request.set(boost::beast::http::field::origin, *origin);
	}));
	ws_.handshake("127.0.0.1:" + std::to_string(port), "/websocket");
	// Text, final, masked with a zero key, the 64-bit length.
	std::string header = {'\x81', '\xFF'};
	// The length takes eight bytes, most significant first: 70000 gives 00 00 00 00 00 01 11 70.
	for (int shift = 56; shift >= 0; shift -= 8)
		header += static_cast<char>((frame_bytes >> shift) & 0xFF);
	header += std::string(4, '\0');
	send(header + std::string(sent_bytes, 'x'));
}

void UnfinishedFrame::send(const std::string &bytes)
{
	boost::system::error_code ignored;
	net::write(ws_.next_layer(), net::buffer(bytes), ignored);
}

bool UnfinishedFrame::closed(std::chrono::milliseconds limit)
{
	pollfd poll_fd{ws_.next_layer().native_handle(), POLLIN, 0};
	if (poll(&poll_fd, 1, static_cast<int>(limit.count())) <= 0)
		return false;
	char byte;
	// A received byte counts as open and is consumed; end of stream or an error counts as closed.
	return recv(poll_fd.fd, &byte, 1, 0) <= 0;
}

} // namespace qel::test
