// A process's beat and the age a watcher reads from it.
#include "platform/ipc/liveness.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

using namespace std::chrono_literals;
using qel::platform::liveness_age;
using qel::platform::LivenessBeat;

namespace {

// The beat file is written on creation and then at most once a second, so the age read is the time
// since the last beat actually written.
TEST(Liveness, TheAgeCountsFromTheLastBeatWrittenAtMostOnceASecond)
{
	qel::test::TempDir temp;
	qel::test::ScopedEnvironment env;
	env.set("QEL_RUNTIME_DIR", temp.file("run"));

	EXPECT_EQ(liveness_age("service"), std::nullopt) << "no beat yet";
	LivenessBeat beat("service");
	ASSERT_TRUE(liveness_age("service"));
	EXPECT_LT(*liveness_age("service"), 1s);

	std::this_thread::sleep_for(1200ms);
	EXPECT_GE(*liveness_age("service"), 1s) << "a loop that stopped turning";
	beat.beat();
	EXPECT_LT(*liveness_age("service"), 1s) << "a loop that turns again";
	std::this_thread::sleep_for(300ms);
	beat.beat(); // within the second: not written
	// The skipped beat leaves the age counting from the written beat 300 ms earlier.
	EXPECT_GE(*liveness_age("service"), 300ms);

	EXPECT_EQ(liveness_age("other"), std::nullopt);
	// A name that climbs out of the runtime folder is refused.
	EXPECT_EQ(liveness_age("../service"), std::nullopt);
	if (geteuid() == 0)
	{
		// The beat lives at <name>.alive in the runtime folder; owned by another uid, it reads as
		// no beat.
		ASSERT_EQ(chown(temp.file("run/service.alive").c_str(), 65534, 65534), 0);
		EXPECT_EQ(liveness_age("service"), std::nullopt) << "another user's beat is not believed";
	}
}

} // namespace
