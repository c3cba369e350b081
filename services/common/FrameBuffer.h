// The bytes of the WebSocket message being read: a dynamic buffer whose
// memory grows by realloc, which moves a large block's pages instead of
// copying them, so that a message sent in many fragments is never held twice
// while it grows. Nothing is zero-filled. Loop thread only.
#ifndef QEL_SERVICES_FRAME_BUFFER_H
#define QEL_SERVICES_FRAME_BUFFER_H

#include <boost/asio/buffer.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace qel::services {

class FrameBuffer
{
public:
	using const_buffers_type = boost::asio::const_buffer;
	using mutable_buffers_type = boost::asio::mutable_buffer;

	FrameBuffer() = default;
	~FrameBuffer() { std::free(bytes_); }
	FrameBuffer(const FrameBuffer &) = delete;
	FrameBuffer &operator=(const FrameBuffer &) = delete;

	size_t size() const { return size_; }
	size_t max_size() const { return std::numeric_limits<size_t>::max(); }
	size_t capacity() const { return capacity_; }
	char *bytes() { return bytes_; }
	const_buffers_type data() const { return {bytes_, size_}; }

	// Room for n more bytes; the capacity at least doubles when it grows.
	mutable_buffers_type prepare(size_t n)
	{
		if (n > max_size() - size_)
			throw std::length_error("frame buffer overflow");
		reserve(size_ + n);
		return {bytes_ + size_, n};
	}
	// The WebSocket stream reads into prepare()'s room, then commits what it
	// read: both belong to the dynamic-buffer interface it requires.
	void commit(size_t n) { size_ += std::min(n, capacity_ - size_); }
	void consume(size_t n)
	{
		n = std::min(n, size_);
		std::memmove(bytes_, bytes_ + n, size_ - n);
		size_ -= n;
	}

	void reserve(size_t n)
	{
		if (n <= capacity_)
			return;
		const size_t grown = capacity_ > max_size() / 2 ? max_size() : 2 * capacity_;
		const size_t capacity = std::max(n, grown);
		void *moved = std::realloc(bytes_, capacity);
		if (!moved)
			throw std::bad_alloc();
		bytes_ = static_cast<char *>(moved);
		capacity_ = capacity;
	}

	// Gives the memory back.
	void release()
	{
		std::free(bytes_);
		bytes_ = nullptr;
		size_ = capacity_ = 0;
	}

private:
	char *bytes_ = nullptr;
	size_t size_ = 0;
	size_t capacity_ = 0;
};

} // namespace qel::services

#endif
