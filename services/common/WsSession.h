// One WebSocket connection of the listener: frames read into a buffer
// charged to the frame budget as their bytes arrive, handed whole to the
// handler, and replies written one at a time under the write-queue cap.
#ifndef QEL_SERVICES_WS_SESSION_H
#define QEL_SERVICES_WS_SESSION_H

#include "FrameBuffer.h"
#include "FrameQueue.h"
#include "SessionTypes.h"

#include <boost/asio/steady_timer.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>
#include <string>

namespace qel::services::sessions {

// Frames larger than this give their buffer back once answered.
constexpr size_t kept_buffer = free_frame_bytes;

template <class Stream>
class WsSession : public WsConnection, public std::enable_shared_from_this<WsSession<Stream>>
{
public:
	WsSession(Stream &&stream, std::shared_ptr<Shared> shared, std::string peer, std::string page,
		std::unique_ptr<ConnectionSlots::Slot> slot)
		: WsConnection(std::move(peer), std::move(page)), ws_(std::move(stream)), shared_(std::move(shared)),
		  slot_(std::move(slot)), queue_(shared_->options.max_write_queue), stall_timer_(ws_.get_executor())
	{
	}
	~WsSession()
	{
		OPENSSL_cleanse(buffer_.bytes(), buffer_.size());
		shared_->budget.give_back(page(), charged_);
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
		if (!shared_->budget.grow(page(), charged_, buffer_.size() + piece)) {
			const auto self = this->shared_from_this();
			close();
			finish();
			return;
		}
		ws_.async_read_some(buffer_, piece, beast::bind_front_handler(&WsSession::on_read, this->shared_from_this()));
	}

	void on_read(error_code error, size_t bytes)
	{
		if (error) {
			finish();
			return;
		}
		slot_->active();
		received_ += bytes;
		unfinished_ = !ws_.is_message_done();
		if (unfinished_) {
			watch_stall();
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
			shared_->budget.give_back(page(), charged_);
		}
	}

	// An unfinished frame gains a frame's free bytes in every stall limit,
	// or its connection ends: a frame that trickles in holds its share of
	// the budget no longer.
	void watch_stall()
	{
		if (stall_watched_)
			return;
		stall_watched_ = true;
		stall_mark_ = received_;
		stall_timer_.expires_after(shared_->options.frame_stall_limit);
		stall_timer_.async_wait(beast::bind_front_handler(&WsSession::on_stall_check, this->shared_from_this()));
	}

	void on_stall_check(error_code error)
	{
		stall_watched_ = false;
		if (error || closing_ || !unfinished_)
			return;
		if (received_ - stall_mark_ < free_frame_bytes) {
			close();
			return;
		}
		watch_stall();
	}

	void finish()
	{
		closing_ = true;
		stall_timer_.cancel();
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
	bool unfinished_ = false; // a frame is being read
	size_t received_ = 0;     // bytes read, all frames together
	size_t stall_mark_ = 0;   // received_ when the stall timer was set
	bool stall_watched_ = false;
	net::steady_timer stall_timer_;
};

} // namespace qel::services::sessions

#endif
