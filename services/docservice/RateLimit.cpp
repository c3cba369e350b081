/*
 * Each bucket refills lazily: available, full and take all call refill first, which turns the time
 * since last_ into whole intervals of tokens, so no timer runs. RateLimits keeps one bucket per
 * key; once it knows remembered keys, it drops every full bucket before adding a new one.
 */
#include "RateLimit.h"

#include <algorithm>

namespace qel::docservice {

RateLimit::RateLimit(int burst, Clock::duration interval, std::function<Clock::time_point()> now)
	: burst_(burst), interval_(interval), now_(now ? std::move(now) : [] { return Clock::now(); }), tokens_(burst),
	  last_(now_())
{
}

void RateLimit::refill()
{
	const Clock::time_point now = now_();
	if (tokens_ >= burst_ || now < last_) {
		last_ = now;
		return;
	}
	// Only whole intervals count. last_ moves forward by just those, so a partial interval carries
	// over: with a 2 s interval and 5 s elapsed, this gains 2 tokens and last_ advances 4 s.
	const auto gained = (now - last_) / interval_;
	if (gained >= burst_ - tokens_) {
		tokens_ = burst_;
		last_ = now;
		return;
	}
	tokens_ += static_cast<int>(gained);
	last_ += gained * interval_;
}

bool RateLimit::available()
{
	refill();
	return tokens_ > 0;
}

bool RateLimit::full()
{
	refill();
	return tokens_ >= burst_;
}

bool RateLimit::take()
{
	if (!available())
		return false;
	tokens_--;
	return true;
}

RateLimits::RateLimits(int burst, Clock::duration interval, std::function<Clock::time_point()> now)
	: burst_(burst), interval_(interval), now_(std::move(now))
{
}

RateLimit &RateLimits::of(const std::string &key)
{
	if (const auto found = limits_.find(key); found != limits_.end())
		return found->second;
	if (limits_.size() >= remembered) {
		for (auto entry = limits_.begin(); entry != limits_.end();)
			entry = entry->second.full() ? limits_.erase(entry) : std::next(entry);
	}
	return limits_.try_emplace(key, burst_, interval_, now_).first->second;
}

} // namespace qel::docservice
