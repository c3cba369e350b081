// A process's sign of life for a watcher: the process writes the time into
// "<runtime dir>/<name>.alive" from its main loop, and the watcher reads how
// long ago that was. The time is CLOCK_BOOTTIME, which no one can set and
// which counts on across a suspend, so an age is never negative or skewed.
#ifndef QEL_PLATFORM_LIVENESS_H
#define QEL_PLATFORM_LIVENESS_H

#include "platform/files/unique_fd.h"

#include <chrono>
#include <optional>
#include <string>

namespace qel::platform {

class LivenessBeat
{
public:
	// Creates or takes over the file (this user's, 0600) and beats once.
	explicit LivenessBeat(const std::string &name);
	LivenessBeat(const LivenessBeat &) = delete;
	LivenessBeat &operator=(const LivenessBeat &) = delete;

	// Writes the time now; at most once a second, so a loop may call it at
	// every turn.
	void beat();

private:
	void write_now();

	UniqueFd fd_;
	std::chrono::nanoseconds last_{ 0 };
};

// How long ago the last beat of that name was; none when no process of this
// user has beaten under that name.
std::optional<std::chrono::milliseconds> liveness_age(const std::string &name);

} // namespace qel::platform

#endif
