/*
 * Checks that a second start of the sign tool exits at once with status 0 and no output while the
 * first copy keeps running. Environment variables steer the runtime, settings, key and data
 * locations into a temporary directory and force the offscreen Qt platform. The first copy's
 * socket file in the runtime directory marks it as ready.
 */
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace qel::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Polls every 50 ms and gives up once the limit is reached.
bool WaitForFile(const fs::path &file, std::chrono::milliseconds limit)
{
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
        if (fs::exists(file))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}
} // namespace

// The first copy runs offscreen and registers its document type; every later
// start ends at once, without starting the toolkit at all: nothing is
// printed, no window is made.
TEST(VelinMSignTool, ASecondStartEndsWithoutAWindow)
{
    TempDir dir;
    fs::create_directory(dir.path() / "runtime");
    // The runtime directory is made accessible to its owner only.
    fs::permissions(dir.path() / "runtime", fs::perms::owner_all);
    setenv("QEL_RUNTIME_DIR", (dir.path() / "runtime").c_str(), 1);
    setenv("QEL_SETTINGS_FILE", dir.file("settings.ini").c_str(), 1);
    setenv("QEL_SECRET_KEY_FILE", dir.file("secret.key").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);

    ChildProcess first({VELINM_SIGNTOOL});
    ASSERT_TRUE(WaitForFile(dir.path() / "runtime" / "$QEL_VELINM_SIGNTOOL_APP$.sock", 60s)) << first.output();
    EXPECT_TRUE(WaitForFile(dir.path() / "data/applications/VelinMSignTool.Document.desktop", 10s))
        << "the document type registered at the start";

    // The later starts cover no arguments, a document path containing spaces, and a job file with
    // host and port, with and without a trailing argument.
    const std::vector<std::vector<std::string>> later = {
        {VELINM_SIGNTOOL},
        {VELINM_SIGNTOOL, dir.file("my documents/contract 1.pdf")},
        {VELINM_SIGNTOOL, dir.file("job 1.json"), "127.0.0.1", "8800"},
        {VELINM_SIGNTOOL, dir.file("job 1.json"), "127.0.0.1", "8800", "1"},
    };
    for (const auto &argv : later) {
        const ProgramRun run = run_program(argv, 30s);
        EXPECT_EQ(run.status, 0) << argv.size();
        EXPECT_EQ(run.output, "") << argv.size();
    }
    // A zero wait returns false while the first copy is still running.
    EXPECT_FALSE(first.wait(0ms)) << "the first copy keeps running";
}
