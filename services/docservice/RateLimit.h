// A bucket of tokens for things a peer may do only so often: it holds at
// most burst tokens and gains one every interval; each event takes one.
#ifndef QEL_DOCSERVICE_RATE_LIMIT_H
#define QEL_DOCSERVICE_RATE_LIMIT_H

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace qel::docservice {

class RateLimit
{
public:
	using Clock = std::chrono::steady_clock;

	// Starts full. now: the clock, the steady clock when not given.
	RateLimit(int burst, Clock::duration interval, std::function<Clock::time_point()> now = {});

	// Whether a token is left.
	bool available();
	// Whether every token is back.
	bool full();
	// Takes a token: false, taking nothing, when none is left.
	bool take();

private:
	void refill();

	int burst_;
	Clock::duration interval_;
	std::function<Clock::time_point()> now_;
	int tokens_;
	Clock::time_point last_;
};

// A RateLimit for each key (a page, say), full at its first use. Keys whose
// limit is full again are forgotten once many are known, so that the keys
// cost memory only while their events are being limited.
class RateLimits
{
public:
	using Clock = RateLimit::Clock;

	RateLimits(int burst, Clock::duration interval, std::function<Clock::time_point()> now = {});

	RateLimit &of(const std::string &key);
	size_t known() const { return limits_.size(); }

	static constexpr size_t remembered = 256; // before full ones are forgotten

private:
	int burst_;
	Clock::duration interval_;
	std::function<Clock::time_point()> now_;
	std::map<std::string, RateLimit> limits_;
};

} // namespace qel::docservice

#endif
