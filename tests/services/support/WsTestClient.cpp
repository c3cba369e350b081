/*
 * Runs loopback HTTP and WebSocket exchanges step by step on top of Beast's asynchronous calls.
 * Each step starts one operation whose handler sets a local done flag and error, then run_until
 * turns the io_context until the flag is set or a limit passes. WsTestClient keeps its io_context,
 * stream and read buffer in Impl across calls. Once a read times out or fails, or close runs, the
 * ended flag makes later reads return nothing at once.
 */
#include "WsTestClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <poll.h>

#include <stdexcept>
#include <variant>

namespace qel::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// This limit covers each handshake, write and close; reads take their own limit.
constexpr auto step_limit = 10s;

// Runs io until done is set or the limit has passed.
bool run_until(net::io_context &io, const bool &done, std::chrono::milliseconds limit)
{
	// restart is needed because run_for leaves the context stopped once it runs out of work. The
	// 20 ms slices let the loop notice done and the deadline.
	io.restart();
	const auto end = std::chrono::steady_clock::now() + limit;
	while (!done && std::chrono::steady_clock::now() < end)
		io.run_for(std::min<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now(), 20ms));
	return done;
}

tcp::endpoint loopback(uint16_t port)
{
	return tcp::endpoint(net::ip::make_address("127.0.0.1"), port);
}

} // namespace

// With an empty path nothing is loaded, so verify_peer has no trust anchor to check a server
// certificate against.
std::unique_ptr<ssl::context> client_tls(const std::string &trusted_pem)
{
	auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
	context->set_verify_mode(ssl::verify_peer);
	if (!trusted_pem.empty())
		context->load_verify_file(trusted_pem);
	return context;
}

int handshake_status(uint16_t port, std::optional<std::string> origin, const std::string &address)
{
	net::io_context io;
	websocket::stream<beast::tcp_stream> ws(io);
	beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address(address), port));
	ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type &request) {
		if (origin)
			request.set(http::field::origin, *origin);
	}));
	websocket::response_type response;
	bool done = false;
	// The handshake error is ignored: a refused upgrade still fills response, so its status, for
	// example 403, is returned, and 0 only when no answer came in time. address only picks where
	// to connect; the Host header stays 127.0.0.1.
	ws.async_handshake(response, "127.0.0.1:" + std::to_string(port), "/websocket", [&](error_code) { done = true; });
	if (!run_until(io, done, step_limit))
		return 0;
	return static_cast<int>(response.result_int());
}

HttpReply http_get(uint16_t port, const std::string &target, ssl::context *tls, const std::optional<std::string> &host)
{
	net::io_context io;
	http::request<http::empty_body> request(http::verb::get, target, 11);
	request.set(http::field::host, host.value_or("127.0.0.1:" + std::to_string(port)));
	// Asks the server to close after the reply, so one request uses one connection.
	request.keep_alive(false);
	http::response<http::string_body> response;
	beast::flat_buffer buffer;
	bool done = false;
	error_code result;
	// Works on both plain and TLS streams: the write's handler starts the read, and the first
	// error ends the exchange.
	const auto exchange = [&](auto &stream) {
		http::async_write(stream, request, [&](error_code error, size_t) {
			if (error) {
				result = error;
				done = true;
				return;
			}
			http::async_read(stream, buffer, response, [&](error_code error, size_t) {
				result = error;
				done = true;
			});
		});
	};
	if (tls) {
		beast::ssl_stream<beast::tcp_stream> stream(io, *tls);
		beast::get_lowest_layer(stream).connect(loopback(port));
		stream.async_handshake(ssl::stream_base::client, [&](error_code error) {
			if (error) {
				result = error;
				done = true;
				return;
			}
			exchange(stream);
		});
		// A timeout or any error gives the empty reply with status 0.
		if (!run_until(io, done, step_limit) || result)
			return {};
	} else {
		beast::tcp_stream stream(io);
		stream.connect(loopback(port));
		exchange(stream);
		if (!run_until(io, done, step_limit) || result)
			return {};
	}
	return {static_cast<int>(response.result_int()), response.body()};
}

struct WsTestClient::Impl {
	using Plain = websocket::stream<beast::tcp_stream>;
	using Tls = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

	net::io_context io;
	// Holds monostate until the constructor picks Plain or Tls; with skips monostate, so calls
	// made on it do nothing.
	std::variant<std::monostate, Plain, Tls> ws;
	beast::flat_buffer buffer;
	bool ended = false;

	template <class F>
	void with(F &&f)
	{
		std::visit(
			[&](auto &s) {
				if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>)
					f(s);
			},
			ws);
	}
};

WsTestClient::WsTestClient(uint16_t port, ssl::context *tls) : WsTestClient(port, std::nullopt, tls) {}

WsTestClient::WsTestClient(uint16_t port, const std::optional<std::string> &origin, ssl::context *tls)
	: impl_(std::make_unique<Impl>())
{
	bool done = false;
	error_code result;
	const auto upgrade = [&](auto &s) {
		// Zero lifts Beast's size cap on incoming messages, so large replies arrive whole.
		s.read_message_max(0);
		s.set_option(websocket::stream_base::decorator([origin](websocket::request_type &request) {
			if (origin)
				request.set(http::field::origin, *origin);
		}));
		s.async_handshake("127.0.0.1:" + std::to_string(port), "/websocket", [&](error_code error) {
			result = error;
			done = true;
		});
	};
	if (tls) {
		auto &s = impl_->ws.emplace<Impl::Tls>(impl_->io, *tls);
		beast::get_lowest_layer(s).connect(loopback(port));
		// The TLS handshake runs first, and its handler starts the WebSocket upgrade, so one
		// run_until covers both.
		s.next_layer().async_handshake(ssl::stream_base::client, [&](error_code error) {
			if (error) {
				result = error;
				done = true;
				return;
			}
			upgrade(s);
		});
	} else {
		auto &s = impl_->ws.emplace<Impl::Plain>(impl_->io);
		beast::get_lowest_layer(s).connect(loopback(port));
		upgrade(s);
	}
	if (!run_until(impl_->io, done, step_limit) || result)
		throw std::runtime_error("WebSocket handshake failed: " + result.message());
}

WsTestClient::~WsTestClient() = default;

void WsTestClient::send(std::string_view frame, bool binary)
{
	bool done = false;
	error_code result;
	impl_->with([&](auto &s) {
		s.binary(binary);
		s.async_write(net::buffer(frame.data(), frame.size()), [&](error_code error, size_t) {
			result = error;
			done = true;
		});
	});
	if (!run_until(impl_->io, done, step_limit) || result)
		throw std::runtime_error("WebSocket write failed");
}

std::optional<std::string> WsTestClient::read(std::chrono::milliseconds limit)
{
	if (impl_->ended)
		return std::nullopt;
	bool done = false;
	error_code result;
	impl_->with([&](auto &s) {
		s.async_read(impl_->buffer, [&](error_code error, size_t) {
			result = error;
			done = true;
		});
	});
	if (!run_until(impl_->io, done, limit)) {
		// Cancels the read; the stream cannot be used after that.
		impl_->with([](auto &s) { beast::get_lowest_layer(s).close(); });
		// The read handler holds references to done and result on this frame, so it must run
		// before read returns. Closing the socket makes it complete.
		run_until(impl_->io, done, step_limit);
		impl_->ended = true;
		return std::nullopt;
	}
	if (result) {
		impl_->ended = true;
		return std::nullopt;
	}
	std::string text = beast::buffers_to_string(impl_->buffer.data());
	// Emptied so the next message starts in a clear buffer.
	impl_->buffer.consume(impl_->buffer.size());
	return text;
}

wire::Json WsTestClient::read_json(std::chrono::milliseconds limit)
{
	const auto text = read(limit);
	// No message, whether from a timeout or an ended connection, gives a null Json.
	return text ? wire::Json(cJSON_ParseWithLength(text->data(), text->size())) : nullptr;
}

wire::Json WsTestClient::request(std::string_view frame)
{
	send(frame);
	return read_json();
}

bool WsTestClient::closed_by_peer(std::chrono::milliseconds limit)
{
	const auto end = std::chrono::steady_clock::now() + limit;
	while (!impl_->ended) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
		if (left <= 0ms)
			return false;
		// A message that arrives is dropped and the loop waits again. A failed read before the
		// deadline means the connection ended: a close at 2 s of a 10 s limit returns true, while
		// a timeout returns false.
		const bool timed_out_or_ended = !read(left);
		if (timed_out_or_ended)
			return std::chrono::steady_clock::now() < end;
	}
	return true;
}

bool WsTestClient::has_unread_bytes()
{
	int socket = -1;
	impl_->with([&](auto &s) { socket = beast::get_lowest_layer(s).socket().native_handle(); });
	pollfd poll_fd{socket, POLLIN, 0};
	// Readable also covers an ended connection. With no stream the socket stays -1, and only
	// buffered bytes count.
	return impl_->buffer.size() > 0 || (socket >= 0 && poll(&poll_fd, 1, 0) > 0);
}

void WsTestClient::close()
{
	bool done = false;
	// The close handshake's result is ignored; the socket is closed afterward either way.
	impl_->with([&](auto &s) { s.async_close(websocket::close_code::normal, [&](error_code) { done = true; }); });
	run_until(impl_->io, done, step_limit);
	impl_->with([](auto &s) { beast::get_lowest_layer(s).close(); });
	impl_->ended = true;
}

} // namespace qel::test
