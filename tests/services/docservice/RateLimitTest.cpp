// The token bucket behind the services' limits, on a clock of the test's own.
#include "services/docservice/RateLimit.h"

#include <gtest/gtest.h>

namespace {

using qel::docservice::RateLimit;
using namespace std::chrono_literals;

TEST(RateLimit, ABurstThenOneMoreEveryInterval)
{
	RateLimit::Clock::time_point now{};
	RateLimit limit(3, 10s, [&] { return now; });
	const struct {
		std::chrono::milliseconds at; // since the start
		int taken;                    // of five tries at that time
	} steps[] = {
		{0ms, 3},      // the burst
		{9999ms, 0},   // not a whole interval yet
		{10000ms, 1},  // one more
		{35000ms, 2},  // two intervals and a half: two, the half kept
		{40000ms, 1},  // which completes the third
		{500000ms, 3}, // a long pause fills the bucket, never beyond the burst
	};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.at.count());
		now = RateLimit::Clock::time_point(step.at);
		int taken = 0;
		for (int k = 0; k < 5; k++)
			taken += limit.take() ? 1 : 0;
		EXPECT_EQ(taken, step.taken);
		EXPECT_FALSE(limit.available());
	}
}

} // namespace
