// A file descriptor that is closed when its owner goes.
#ifndef QEL_PLATFORM_UNIQUE_FD_H
#define QEL_PLATFORM_UNIQUE_FD_H

#include <unistd.h>

#include <utility>

namespace qel::platform {

// Owns one descriptor and closes it when destroyed or reset; a move hands it over and leaves the
// source at -1, and copying is deleted so that no two owners close it.
class UniqueFd
{
public:
	explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
	~UniqueFd() { reset(); }
	UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
	UniqueFd &operator=(UniqueFd &&other) noexcept
	{
		if (this != &other)
			reset(other.release());
		return *this;
	}
	UniqueFd(const UniqueFd &) = delete;
	UniqueFd &operator=(const UniqueFd &) = delete;

	int get() const noexcept { return fd_; }
	// True for any non-negative descriptor, 0 included.
	explicit operator bool() const noexcept { return fd_ >= 0; }
	// The caller then owns the descriptor and must close it.
	int release() noexcept { return std::exchange(fd_, -1); }
	void reset(int fd = -1) noexcept
	{
		if (fd_ >= 0)
			::close(fd_);
		fd_ = fd;
	}

private:
	int fd_;
};

} // namespace qel::platform

#endif
