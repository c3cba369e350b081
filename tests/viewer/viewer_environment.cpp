/*
 * Points the settings file and runtime folder of each viewer test process into one temporary
 * folder, which is registered with googletest during static initialisation. googletest owns the
 * environment and calls TearDown after all tests, which deletes the folder.
 */
#include "viewer_environment.h"

#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace qel::test {

namespace {

class ViewerEnvironment : public ::testing::Environment {
public:
    ViewerEnvironment() : dir(std::make_unique<TempDir>()), home(dir->path().string())
    {
        setenv("QEL_SETTINGS_FILE", dir->file("settings.ini").c_str(), 1);
        setenv("QEL_RUNTIME_DIR", dir->file("runtime").c_str(), 1);
        unsetenv("TEMP");
        unsetenv("TMP");
    }
    void TearDown() override { dir.reset(); }

    std::unique_ptr<TempDir> dir;
    const std::string home;
};

ViewerEnvironment &environment()
{
    static ViewerEnvironment *env =
        static_cast<ViewerEnvironment *>(::testing::AddGlobalTestEnvironment(new ViewerEnvironment));
    return *env;
}

// Evaluating environment() here registers the environment while this file loads, before main runs
// any test.
const bool kEnvironmentReady = (environment(), true);

} // namespace

const std::string &test_home()
{
    return environment().home;
}

} // namespace qel::test
