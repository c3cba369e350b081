// How many PINs the keys may refuse for one connection: a few at once, then
// one more every interval, so that a page cannot spend a key's retries (and
// lock it) however many requests it sends.
#ifndef QEL_DOCSERVICE_WRONG_PINS_H
#define QEL_DOCSERVICE_WRONG_PINS_H

#include "RateLimit.h"

#include <chrono>

namespace qel::docservice {

class WrongPins
{
public:
	static constexpr int burst = 3;
	static constexpr std::chrono::minutes interval{2};

	WrongPins() : limit_(burst, interval) {}

	// Whether the connection may give a key a PIN now.
	bool allowed() { return limit_.available(); }
	// After a key call that took a PIN failed: whether the key refused the
	// PIN, which then counts against the connection.
	bool refused();

private:
	RateLimit limit_;
};

} // namespace qel::docservice

#endif
