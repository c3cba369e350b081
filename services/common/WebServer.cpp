#include "WebServer.h"

#include "ConnectionSlots.h"
#include "FrameBudget.h"
#include "FrameBuffer.h"
#include "FrameQueue.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <list>
#include <type_traits>
#include <unordered_set>

namespace qel::services {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

constexpr auto request_time_limit = std::chrono::seconds(30);
// TLS 1.2 suites: ephemeral key exchange and authenticated encryption only
// (TLS 1.3 has nothing else).
constexpr char tls12_ciphers[] = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
								 "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
								 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr size_t header_limit = 16 * 1024;
constexpr size_t request_body_limit = 64 * 1024;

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

// Frames larger than this give their buffer back once answered.
constexpr size_t kept_buffer = free_frame_bytes;

} // namespace

// What the listener and its sessions share; sessions keep it alive, and stop()
// tells them that the handler may no longer be called.
struct WebServer::Shared {
	Shared(ServerOptions o, WsHandler &h)
		: options(std::move(o)), handler(h), slots({options.max_connections, options.max_connections_per_peer,
												 options.max_connections_per_page, options.idle_limit}),
		  budget(options.max_frames_in_flight, free_frame_bytes)
	{
	}

	ServerOptions options;
	WsHandler &handler;
	ConnectionSlots slots;
	FrameBudget budget;
	std::optional<ssl::context> tls;
	std::list<tcp::acceptor> acceptors;      // the first at the address the options name
	ServiceHosts hosts;                      // once bound
	std::unordered_set<WsConnection *> open; // connections that reached on_open
	bool stopped = false;
};

namespace {

using Shared = WebServer::Shared;

template <class Stream>
class WsSession : public WsConnection, public std::enable_shared_from_this<WsSession<Stream>>
{
public:
	WsSession(Stream &&stream, std::shared_ptr<Shared> shared, std::string peer, std::string page,
		std::unique_ptr<ConnectionSlots::Slot> slot)
		: WsConnection(std::move(peer), std::move(page)), ws_(std::move(stream)), shared_(std::move(shared)),
		  slot_(std::move(slot)), queue_(shared_->options.max_write_queue)
	{
	}
	~WsSession()
	{
		OPENSSL_cleanse(buffer_.bytes(), buffer_.size());
		shared_->budget.give_back(charged_);
	}

	void run(http::request<http::string_body> request)
	{
		ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
		ws_.set_option(websocket::stream_base::decorator([name = shared_->options
																	 .server_name](websocket::response_type &response) {
			response.set(http::field::server, name);
		}));
		ws_.read_message_max(shared_->options.max_message);
		ws_.auto_fragment(false);
		slot_->upgraded(page(), [weak = this->weak_from_this()] {
			if (const auto session = weak.lock())
				session->close();
		});
		ws_.async_accept(request, beast::bind_front_handler(&WsSession::on_accept, this->shared_from_this()));
	}

	void send(std::shared_ptr<const std::string> text) override
	{
		if (closing_ || !text)
			return;
		if (!queue_.send(ws_, this->shared_from_this(), std::move(text), [this] { close(); }))
			close();
	}

	void close() override
	{
		if (closing_)
			return;
		closing_ = true;
		beast::get_lowest_layer(ws_).close();
	}

private:
	void on_accept(error_code error)
	{
		if (error || shared_->stopped)
			return;
		shared_->open.insert(this);
		shared_->handler.on_open(this->shared_from_this());
		read();
	}

	void read_next() override
	{
		forget_message();
		read();
	}

	// Room for the next piece of the frame, charged to the budget before it
	// is read: a piece is at most as large as what has arrived of the
	// message so far (at least a frame's free bytes), so the buffer and its
	// charge grow with the bytes the peer sent, never with the size the frame
	// announced. The buffer's capacity at least doubles when it grows
	// (FrameBuffer), so a large message is read in few pieces.
	// A connection closed meanwhile, or whose next piece does not fit, ends
	// here: on_close follows close() even when no read is under way.
	void read()
	{
		if (closing_ || shared_->stopped) {
			const auto self = this->shared_from_this();
			finish();
			return;
		}
		const size_t rest = ws_.read_size_hint(buffer_);
		const size_t piece = std::min(rest, std::max(free_frame_bytes, buffer_.size()));
		if (!shared_->budget.grow(charged_, buffer_.size() + piece)) {
			const auto self = this->shared_from_this();
			close();
			finish();
			return;
		}
		ws_.async_read_some(buffer_, piece, beast::bind_front_handler(&WsSession::on_read, this->shared_from_this()));
	}

	void on_read(error_code error, size_t)
	{
		if (error) {
			finish();
			return;
		}
		slot_->active();
		if (!ws_.is_message_done()) {
			read();
			return;
		}
		if (!closing_ && !shared_->stopped)
			shared_->handler.on_message(*this, std::string_view(buffer_.bytes(), buffer_.size()), ws_.got_text());
		if (may_read_next())
			read_next();
	}

	// The message handed over is answered: its bytes go.
	void forget_message()
	{
		// Frames carry PINs and passwords.
		OPENSSL_cleanse(buffer_.bytes(), buffer_.size());
		buffer_.consume(buffer_.size());
		if (buffer_.capacity() > kept_buffer) {
			buffer_.release();
			shared_->budget.give_back(charged_);
		}
	}

	void finish()
	{
		closing_ = true;
		queue_.clear();
		if (shared_->open.erase(this) && !shared_->stopped)
			shared_->handler.on_close(*this);
	}

	websocket::stream<Stream> ws_;
	std::shared_ptr<Shared> shared_;
	std::unique_ptr<ConnectionSlots::Slot> slot_;
	FrameBuffer buffer_;
	size_t charged_ = 0; // of the frame budget
	FrameQueue queue_;
	bool closing_ = false;
};

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>>
{
	static constexpr bool is_tls = std::is_same_v<Stream, TlsStream>;

public:
	template <class... Args>
	HttpSession(std::shared_ptr<Shared> shared, std::string peer, std::string address, std::optional<uid_t> owner,
		Args &&...args)
		: stream_(std::forward<Args>(args)...), shared_(std::move(shared)), peer_(std::move(peer)),
		  address_(std::move(address)), owner_(owner)
	{
	}

	// A connection without a slot is closed at once.
	void run(std::unique_ptr<ConnectionSlots::Slot> slot)
	{
		slot_ = std::move(slot);
		if (!slot_) {
			error_code ignored;
			beast::get_lowest_layer(stream_).socket().close(ignored);
			return;
		}
		// The TLS handshake and the first request come within the limit.
		beast::get_lowest_layer(stream_).expires_after(shared_->options.handshake_limit);
		if constexpr (is_tls)
			stream_.async_handshake(ssl::stream_base::server,
				beast::bind_front_handler(&HttpSession::on_handshake, this->shared_from_this()));
		else
			read();
	}

	// Closes the connection to make room for another.
	void evict()
	{
		error_code ignored;
		beast::get_lowest_layer(stream_).socket().close(ignored);
	}

private:
	void on_handshake(error_code error)
	{
		if (!error)
			read();
	}

	void read()
	{
		parser_.emplace();
		parser_->header_limit(header_limit);
		parser_->body_limit(request_body_limit);
		if (served_)
			beast::get_lowest_layer(stream_).expires_after(request_time_limit);
		http::async_read(stream_, buffer_, *parser_,
			beast::bind_front_handler(&HttpSession::on_read, this->shared_from_this()));
	}

	void on_read(error_code error, size_t)
	{
		if (error == http::error::end_of_stream) {
			shut_down();
			return;
		}
		if (error || shared_->stopped)
			return;
		http::request<http::string_body> request = parser_->release();
		if (websocket::is_upgrade(request)) {
			upgrade(std::move(request));
			return;
		}
		answer(request);
	}

	void upgrade(http::request<http::string_body> request)
	{
		std::optional<std::string_view> origin;
		if (const auto field = request.find(http::field::origin); field != request.end())
			origin = std::string_view(field->value().data(), field->value().size());
		if (!shared_->options.origins.allows(origin, shared_->hosts, is_tls)) {
			refuse(request.version(), http::status::forbidden, "origin not allowed\n");
			return;
		}
		const std::string page = page_of(origin);
		if (!slot_->room_for(page)) {
			refuse(request.version(), http::status::service_unavailable, "too many connections of this page\n");
			return;
		}
		beast::get_lowest_layer(stream_).expires_never();
		std::make_shared<WsSession<Stream>>(std::move(stream_), shared_, peer_, page, std::move(slot_))
			->run(std::move(request));
	}

	// Whom a WebSocket connection speaks for: the page of its Origin, else
	// the native client's local user, else its address.
	std::string page_of(std::optional<std::string_view> origin) const
	{
		if (origin)
			return "origin " + OriginPolicy::normalise(*origin).value_or(std::string(*origin));
		if (owner_)
			return "user " + std::to_string(*owner_);
		return "address " + address_;
	}

	void refuse(unsigned version, http::status status, const char *why)
	{
		http::response<http::string_body> refusal(status, version);
		refusal.set(http::field::server, shared_->options.server_name);
		refusal.set(http::field::content_type, "text/plain");
		refusal.body() = why;
		refusal.keep_alive(false);
		refusal.prepare_payload();
		send(std::move(refusal));
	}

	void answer(const http::request<http::string_body> &request)
	{
		const auto version = request.version();
		const bool keep_alive = request.keep_alive();
		const auto plain = [&](http::status status, std::string_view text) {
			http::response<http::string_body> response(status, version);
			response.set(http::field::server, shared_->options.server_name);
			response.set(http::field::content_type, "text/plain");
			response.keep_alive(keep_alive);
			response.body() = std::string(text);
			response.prepare_payload();
			return response;
		};
		// A page of another name that resolves to this host (DNS rebinding)
		// is not answered.
		const auto host = request.find(http::field::host);
		if (host == request.end() ||
			!shared_->hosts.names_this_service(std::string_view(host->value().data(), host->value().size()),
				is_tls ? 443 : 80)) {
			send(plain(http::status::misdirected_request, "unknown host\n"));
			return;
		}
		if (request.method() != http::verb::get && request.method() != http::verb::head) {
			auto response = plain(http::status::method_not_allowed, "method not allowed\n");
			response.set(http::field::allow, "GET, HEAD");
			send(std::move(response));
			return;
		}
		const auto target = request.target();
		StaticFiles::Result found{StaticFiles::Status::not_found, {}};
		if (shared_->options.files)
			found = shared_->options.files->resolve(std::string_view(target.data(), target.size()));
		if (found.status == StaticFiles::Status::bad_request) {
			send(plain(http::status::bad_request, "bad request\n"));
			return;
		}
		http::file_body::value_type body;
		error_code error;
		if (found.status == StaticFiles::Status::ok)
			body.open(found.file.c_str(), beast::file_mode::scan, error);
		if (found.status != StaticFiles::Status::ok || error) {
			send(plain(http::status::not_found, "not found\n"));
			return;
		}
		const auto size = body.size();
		const auto head = [&](auto &response) {
			response.set(http::field::server, shared_->options.server_name);
			const auto type = StaticFiles::content_type(found.file);
			response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
			response.set("X-Content-Type-Options", "nosniff");
			response.keep_alive(keep_alive);
			response.content_length(size);
		};
		if (request.method() == http::verb::head) {
			http::response<http::empty_body> response(http::status::ok, version);
			head(response);
			send(std::move(response));
			return;
		}
		http::response<http::file_body> response(std::piecewise_construct, std::make_tuple(std::move(body)),
			std::make_tuple(http::status::ok, version));
		head(response);
		send(std::move(response));
	}

	template <class Body>
	void send(http::response<Body> &&message)
	{
		auto response = std::make_shared<http::response<Body>>(std::move(message));
		response_ = response;
		beast::get_lowest_layer(stream_).expires_after(request_time_limit);
		http::async_write(stream_, *response,
			[self = this->shared_from_this(), close = response->need_eof()](error_code error, size_t) {
				self->on_write(close, error);
			});
	}

	void on_write(bool close, error_code error)
	{
		response_.reset();
		served_ = true;
		if (error)
			return;
		if (close) {
			shut_down();
			return;
		}
		read();
	}

	void shut_down()
	{
		if constexpr (is_tls) {
			beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
			stream_.async_shutdown([self = this->shared_from_this()](error_code) {});
		} else {
			error_code ignored;
			stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
		}
	}

	Stream stream_;
	std::shared_ptr<Shared> shared_;
	std::string peer_;
	std::string address_;        // of the peer
	std::optional<uid_t> owner_; // the local user of the peer's socket
	std::unique_ptr<ConnectionSlots::Slot> slot_;
	bool served_ = false; // a request was answered: later ones get the request limit
	beast::flat_buffer buffer_;
	std::optional<http::request_parser<http::string_body>> parser_;
	std::shared_ptr<void> response_;
};

void accept_next(const std::shared_ptr<Shared> &shared, tcp::acceptor &acceptor, net::io_context &io);

void on_accept(const std::shared_ptr<Shared> &shared, tcp::acceptor &acceptor, net::io_context &io, error_code error,
	tcp::socket socket)
{
	if (shared->stopped || error == net::error::operation_aborted)
		return;
	if (error) {
		// Out of descriptors and the like: try again shortly rather than spin.
		auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(50));
		timer->async_wait([shared, &acceptor, &io, timer](error_code) {
			if (!shared->stopped)
				accept_next(shared, acceptor, io);
		});
		return;
	}
	// Before a byte is read: a local client of another user gets nothing.
	std::optional<uid_t> owner;
	if (!shared->options.peers.admits(socket.native_handle(), &owner)) {
		error_code ignored;
		socket.close(ignored);
		accept_next(shared, acceptor, io);
		return;
	}
	auto [peer, address] = peer_of(socket);
	const auto start = [&, &address = address](auto session) {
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
	accept_next(shared, acceptor, io);
}

void accept_next(const std::shared_ptr<Shared> &shared, tcp::acceptor &acceptor, net::io_context &io)
{
	acceptor.async_accept(io, [shared, &acceptor, &io](error_code error, tcp::socket socket) {
		on_accept(shared, acceptor, io, error, std::move(socket));
	});
}

// Opens, binds and listens; step names the step that failed. A socket on
// "::" takes IPv4 connections too.
error_code listen_on(tcp::acceptor &acceptor, const tcp::endpoint &endpoint, const char *&step)
{
	error_code error;
	step = "open";
	if (acceptor.open(endpoint.protocol(), error); error)
		return error;
	step = "dual stack";
	if (endpoint.address().is_v6() && endpoint.address().is_unspecified())
		acceptor.set_option(net::ip::v6_only(false), error);
	if (error)
		return error;
	step = "reuse address";
	if (acceptor.set_option(net::socket_base::reuse_address(true), error); error)
		return error;
	step = "bind";
	if (acceptor.bind(endpoint, error); error)
		return error;
	step = "listen";
	acceptor.listen(net::socket_base::max_listen_connections, error);
	return error;
}

// The loopback address a listener on address must hold as well, so that
// "localhost", which leads to both, leads only to the service: [::1] beside
// 127.0.0.1 (or every IPv4 address), 127.0.0.1 beside [::1]; none when the
// address takes in neither or both.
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

} // namespace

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
	if (options.tls) {
		auto &context = shared_->tls.emplace(ssl::context::tls_server);
		context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
			ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
		SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
		SSL_CTX_set_cipher_list(context.native_handle(), tls12_ciphers);
		SSL_CTX_set_options(context.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
		context.use_certificate_chain_file(options.tls->certificate.string(), error);
		if (error) {
			failure_ = "certificate " + options.tls->certificate.string();
			return error;
		}
		context.use_private_key_file(options.tls->key.string(), ssl::context::pem, error);
		if (error) {
			failure_ = "private key " + options.tls->key.string();
			return error;
		}
	}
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
		accept_next(shared_, acceptor, io_);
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
