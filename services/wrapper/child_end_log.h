// Why the child could not start, ended or was ended, for the event log: each
// distinct cause once when it first happens, then at most once a minute while
// it repeats, with how often it happened since. A child that fails at every
// start is still restarted at the usual rhythm, and the log says why without
// filling up. While it keeps ending, a note of it goes into the service's
// status, which a controller can read where the log is out of its reach.
#ifndef QEL_SERVICES_CHILD_END_LOG_H
#define QEL_SERVICES_CHILD_END_LOG_H

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace qel::services {

class ChildEndLog
{
public:
	using Clock = std::chrono::steady_clock;
	static constexpr std::chrono::minutes repeat_interval{1};

	// write: receives each line to log.
	explicit ChildEndLog(std::function<void(const std::string &)> write) : write_(std::move(write)) {}

	void note(const std::string &cause, Clock::time_point now = Clock::now());

	// The child ends repeatedly: ended (or failed to start) at least
	// repeated_ends times within repeat_interval up to now. Then "<n> times
	// in the last 60 s, last: <cause>"; "" otherwise.
	static constexpr unsigned repeated_ends = 3;
	std::string repeating(Clock::time_point now = Clock::now());

	// The cause of a child's end from its wait status.
	static std::string cause_of_status(int status);

private:
	struct Seen {
		Clock::time_point logged;
		unsigned since = 0; // times it happened since it was last logged
	};
	std::map<std::string, Seen> seen_;
	std::deque<Clock::time_point> recent_; // ends within repeat_interval, oldest first
	std::string last_cause_;
	std::function<void(const std::string &)> write_;
};

} // namespace qel::services

#endif
