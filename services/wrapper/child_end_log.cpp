/*
 * Keeps, for each cause, when it was last written and how often it came back since, plus a window
 * of recent end times. note feeds both the per-cause record and the window. repeating trims the
 * window and then counts it.
 */
#include "child_end_log.h"

#include <sys/wait.h>

#include <string.h>

namespace qel::services {

void ChildEndLog::note(const std::string &cause, Clock::time_point now)
{
	recent_.push_back(now);
	last_cause_ = cause;
	const auto found = seen_.find(cause);
	if (found == seen_.end()) {
		seen_.emplace(cause, Seen{now, 0});
		write_(cause);
		return;
	}
	Seen &seen = found->second;
	seen.since++;
	// Example: a cause logged at 0 s and seen again at 20, 40 and 61 s is written again only at 61
	// s, as "(3 more since the last report)", and then counts from zero.
	if (now - seen.logged < repeat_interval)
		return;
	write_(cause + " (" + std::to_string(seen.since) + " more since the last report)");
	seen = Seen{now, 0};
}

std::string ChildEndLog::repeating(Clock::time_point now)
{
	// An end exactly 60 s old already leaves the window, so three ends at 0, 10 and 50 s report at
	// 55 s but not at 60 s.
	while (!recent_.empty() && now - recent_.front() >= repeat_interval)
		recent_.pop_front();
	if (recent_.size() < repeated_ends)
		return {};
	return std::to_string(recent_.size()) + " times in the last " +
		std::to_string(std::chrono::duration_cast<std::chrono::seconds>(repeat_interval).count()) +
		" s, last: " + last_cause_;
}

std::string ChildEndLog::cause_of_status(int status)
{
	if (WIFEXITED(status))
		return "ended with exit status " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status)) {
		const char *name = sigdescr_np(WTERMSIG(status));
		return "ended by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
	}
	return "ended with wait status " + std::to_string(status);
}

} // namespace qel::services
