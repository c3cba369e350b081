// A bucket of tokens for things a peer may do only so often: it holds at
// most burst tokens and gains one every interval; each event takes one.
#ifndef QEL_DOCSERVICE_RATE_LIMIT_H
#define QEL_DOCSERVICE_RATE_LIMIT_H

#include <chrono>
#include <functional>

namespace qel::docservice {

class RateLimit
{
public:
	using Clock = std::chrono::steady_clock;

	// Starts full. now: the clock, the steady clock when not given.
	RateLimit(int burst, Clock::duration interval, std::function<Clock::time_point()> now = {});

	// Whether a token is left.
	bool available();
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

} // namespace qel::docservice

#endif
