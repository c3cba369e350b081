// Which child ends reach the event log: each cause once, then at most once a
// minute with the count since; and when the child counts as ending
// repeatedly.
#include "services/wrapper/child_end_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

namespace {

using qel::services::ChildEndLog;
using namespace std::chrono_literals;

TEST(ChildEndLog, EachCauseOnceThenAtMostOnceAMinuteWithTheCount)
{
	std::vector<std::string> lines;
	ChildEndLog log([&](const std::string &line) { lines.push_back(line); });
	const ChildEndLog::Clock::time_point start{};
	const struct {
		std::chrono::seconds at;
		const char *cause;
		const char *line; // null: nothing logged
	} steps[] = {
		{0s, "ended with exit status 1", "ended with exit status 1"},
		{3s, "ended with exit status 1", nullptr},
		{6s, "ended with exit status 1", nullptr},
		{9s, "ended by signal 11 (Segmentation fault)", "ended by signal 11 (Segmentation fault)"},
		{12s, "ended with exit status 1", nullptr},
		{60s, "ended with exit status 1", "ended with exit status 1 (4 more since the last report)"},
		{63s, "ended with exit status 1", nullptr},
		{69s, "ended by signal 11 (Segmentation fault)",
			"ended by signal 11 (Segmentation fault) (1 more since the last report)"},
	};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.at.count());
		const size_t before = lines.size();
		log.note(step.cause, start + step.at);
		ASSERT_EQ(lines.size(), before + (step.line ? 1 : 0));
		if (step.line) {
			EXPECT_EQ(lines.back(), step.line);
		}
	}
}

// Three ends within a minute make the note, with the last cause; a minute
// without one takes it away.
TEST(ChildEndLog, RepeatedEndsWithinAMinuteMakeANote)
{
	ChildEndLog log([](const std::string &) {});
	const ChildEndLog::Clock::time_point start{};
	EXPECT_EQ(log.repeating(start), "");
	log.note("ended with exit status 1", start);
	log.note("ended with exit status 1", start + 3s);
	EXPECT_EQ(log.repeating(start + 4s), "") << "twice is not repeatedly";
	log.note("could not be started: No such file or directory", start + 6s);
	EXPECT_EQ(log.repeating(start + 7s),
		"3 times in the last 60 s, last: could not be started: No such file or directory");
	EXPECT_EQ(log.repeating(start + 60s), "") << "the first end is a minute old";
	log.note("ended with exit status 2", start + 61s);
	EXPECT_EQ(log.repeating(start + 62s), "3 times in the last 60 s, last: ended with exit status 2");
	EXPECT_EQ(log.repeating(start + 130s), "");
}

TEST(ChildEndLog, CausesFromWaitStatuses)
{
	EXPECT_EQ(ChildEndLog::cause_of_status(W_EXITCODE(3, 0)), "ended with exit status 3");
	EXPECT_EQ(ChildEndLog::cause_of_status(W_EXITCODE(0, SIGKILL)), "ended by signal 9 (Killed)");
}

} // namespace
