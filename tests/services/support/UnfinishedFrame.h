// A WebSocket connection, as a page of origin when given, that announced a
// frame and sends its bytes only as the test says: what an attacker who
// holds the service's frame budget does.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qel::test {

class UnfinishedFrame
{
public:
	// Announces a text frame of frame_bytes and sends sent_bytes of it.
	UnfinishedFrame(uint16_t port, uint64_t frame_bytes, size_t sent_bytes,
		const std::optional<std::string> &origin = std::nullopt);
	// More of the frame; the service may have ended the connection.
	void send(const std::string &bytes);
	// Whether the service ended the connection within the limit.
	bool closed(std::chrono::milliseconds limit);

private:
	boost::asio::io_context io_;
	boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
};

} // namespace qel::test
