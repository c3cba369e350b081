// One connection of the listener before it is a WebSocket connection: the
// TLS handshake, plain HTTP requests answered with static files, and the
// upgrade of a page the Origin policy allows, within its page's cap.
#ifndef QEL_SERVICES_HTTP_SESSION_H
#define QEL_SERVICES_HTTP_SESSION_H

#include "SessionTypes.h"
#include "StaticAnswer.h"
#include "WsSession.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qel::services::sessions {

constexpr auto request_time_limit = std::chrono::seconds(30);
constexpr size_t header_limit = 16 * 1024;
constexpr size_t request_body_limit = 64 * 1024;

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
		answer_request(*shared_, request, is_tls, [this](auto &&response) { send(std::move(response)); });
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

} // namespace qel::services::sessions

#endif
