// The text frames waiting for one WebSocket peer, written one at a time, with
// a cap on the bytes that may wait: a peer that does not read is dropped
// rather than let the service's memory grow.
#ifndef QEL_SERVICES_FRAME_QUEUE_H
#define QEL_SERVICES_FRAME_QUEUE_H

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace qel::services {

class FrameQueue
{
public:
	explicit FrameQueue(size_t cap) : cap_(cap) {}

	// False, queuing nothing, when the frame would take the waiting bytes
	// beyond the cap; a frame alone in the queue always fits.
	bool push(std::shared_ptr<const std::string> text)
	{
		if (!frames_.empty() && bytes_ + text->size() > cap_)
			return false;
		bytes_ += text->size();
		frames_.push_back(std::move(text));
		return true;
	}

	// Queues the frame and writes it in its turn (see pump); false, queuing
	// nothing, when it does not fit under the cap: the caller drops the peer.
	template <class Ws, class OnError>
	bool send(Ws &ws, std::shared_ptr<void> owner, std::shared_ptr<const std::string> text, OnError on_error)
	{
		if (!push(std::move(text)))
			return false;
		pump(ws, std::move(owner), on_error);
		return true;
	}

	// Drops the waiting frames; the one being written stays until its write ends.
	void clear()
	{
		const size_t keep = writing_ && !frames_.empty() ? 1 : 0;
		frames_.resize(keep);
		bytes_ = keep ? frames_.front()->size() : 0;
	}

	// Writes the waiting frames on ws one after another unless a write is
	// under way; owner keeps ws and this queue alive meanwhile. A failed
	// write calls on_error and leaves the rest waiting.
	template <class Ws, class OnError>
	void pump(Ws &ws, std::shared_ptr<void> owner, OnError on_error)
	{
		if (writing_ || frames_.empty())
			return;
		writing_ = true;
		ws.text(true);
		ws.async_write(boost::asio::buffer(*frames_.front()),
			[this, &ws, owner = std::move(owner), on_error](boost::system::error_code error, size_t) mutable {
				writing_ = false;
				if (error) {
					on_error();
					return;
				}
				if (!frames_.empty()) {
					bytes_ -= frames_.front()->size();
					frames_.pop_front();
				}
				pump(ws, std::move(owner), on_error);
			});
	}

private:
	size_t cap_;
	std::deque<std::shared_ptr<const std::string>> frames_;
	size_t bytes_ = 0;
	bool writing_ = false;
};

} // namespace qel::services

#endif
