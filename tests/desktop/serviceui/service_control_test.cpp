// The service controller without a window: its list, the buttons each state
// enables, and actions run through the fake service under our supervisor.
#include "desktop/serviceui/ServiceControl.h"
#include "ServiceFixture.h"

#include <gmock/gmock.h>

#include <cerrno>

using namespace qel::desktop;
using qel::desktop::test::ServiceFixture;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Flattens entries to (name, path) pairs so whole lists compare with one EXPECT_EQ and print
// readably when they differ.
Entries Pairs(const std::vector<ServiceEntry> &entries)
{
    Entries pairs;
    for (const ServiceEntry &entry : entries)
        pairs.emplace_back(entry.name, entry.path);
    return pairs;
}

// Each case rewrites or removes the same configuration file and reads it again, so the entries,
// the problem and the echoed path are checked for every shape of input.
TEST(ServiceList, ReadsEveryItemInOrderOrSaysWhyThereIsNone)
{
    using Problem = ServiceList::Problem;
    // The blanks push the final closing brace past the first 1,000 bytes, so the text that is read
    // is an unclosed object and must come back as notJson, not as the one entry it would otherwise
    // hold.
    const std::string tail(1000, ' ');
    qel::test::TempDir temp;
    const std::string folder = temp.path().string();
    // Entries and problem are what ReadServiceList must return; in the mixed case an item missing
    // a text, a numeric name or a bare 7 still takes its place in the list as ("", ""), key order
    // inside an item does not matter, and CRLF line ends are accepted.
    const struct {
        const char *what;
        std::string text; // empty: no file
        Entries entries;
        Problem problem;
    } cases[] = {
        {"no file", "", {}, Problem::missing},
        {"not JSON", "services", {}, Problem::notJson},
        {"no array", R"({"services": {"name": "a", "path": "/a"}})", {}, Problem::noList},
        {"empty array", R"({"services": []})", {}, Problem::emptyList},
        {"items lacking a text become empty entries",
         "{\"services\": [{\"name\": \"qelServiceWS\", \"path\": \"/opt/qel seal/qelServiceWS\"},\r\n"
         "{\"name\": \"b\"}, {\"path\": \"/c\"}, {\"name\": 1, \"path\": \"/d\"}, 7,\r\n"
         "{\"path\": \"/e\", \"name\": \"e\"}]}\r\n",
         {{"qelServiceWS", "/opt/qel seal/qelServiceWS"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"e", "/e"}},
         Problem::none},
        {"relative paths are the configuration's folder's",
         R"({"services": [{"name": "a", "path": "a"}, {"name": "b", "path": "bin/b c"}, {"name": "c", "path": ""}]})",
         {{"a", folder + "/a"}, {"b", folder + "/bin/b c"}, {"c", ""}},
         Problem::none},
        {"only the first 1,000 bytes are read",
         R"({"services": [{"name": "a", "path": "/a"}])" + tail + "}",
         {},
         Problem::notJson},
    };
    // The file is removed first so a file left by the previous case can never stand in for the "no
    // file" case.
    for (const auto &c : cases) {
        const fs::path file = temp.path() / "qelServiceUI.cfg";
        // Removing a file that does not exist returns false without throwing, so the first pass
        // needs no check.
        fs::remove(file);
        if (!c.text.empty())
            qel::test::write_file(file, c.text);
        const ServiceList list = ReadServiceList(file);
        EXPECT_EQ(Pairs(list.entries), c.entries) << c.what;
        EXPECT_EQ(list.problem, c.problem) << c.what;
        // The list records the path it was asked to read even when the file is missing or
        // unusable.
        EXPECT_EQ(list.file, file);
    }
}

// The sample installed beside the controller lists the system's service
// programs, found beside it.
TEST(ServiceList, TheSampleListsTheServicePrograms)
{
    // QEL_SAMPLE_SERVICE_LIST names the sample file; as the relative-path case above shows, each
    // entry's path resolves against that file's folder, so every expected path is folder/program.
    const ServiceList sample = ReadServiceList(QEL_SAMPLE_SERVICE_LIST);
    EXPECT_EQ(sample.problem, ServiceList::Problem::none);
    const fs::path folder = fs::path(QEL_SAMPLE_SERVICE_LIST).parent_path();
    Entries expected;
    // The expected pairs are built in this order because the lists compare as vectors; each
    // program must also exist beside the sample.
    for (const char *program : {"VelinMServiceWS", "qelServiceWS", "qelUKeyService"}) {
        expected.emplace_back(program, (folder / program).string());
        EXPECT_TRUE(fs::exists(folder / program)) << program;
    }
    EXPECT_EQ(Pairs(sample.entries), expected);
}

// Only not-installed, stopped and running map to a button set; fields left out of each designated
// initializer stay false, so for example stopped enables exactly start and uninstall.
TEST(ServiceButtons, FollowTheStateOfTheFirstService)
{
    const struct {
        int state;
        std::optional<ActionButtons> buttons;
    } cases[] = {
        {kNotInstalled, ActionButtons{.install = true}},
        {kStopped, ActionButtons{.start = true, .uninstall = true}},
        {kRunning, ActionButtons{.stop = true}},
        // The others leave the buttons as they are.
        {kNoServiceManager, std::nullopt},
        {kStateUnreadable, std::nullopt},
        {kStartPending, std::nullopt},
        {kStopPending, std::nullopt},
    };
    // Streaming c.state labels a failing row with its numeric state.
    for (const auto &c : cases)
        EXPECT_EQ(ButtonsForState(c.state), c.buttons) << c.state;
}

// Walks one service through install, start, stop and uninstall, checking after each step that the
// queried state moved and, at the end, that the run log shows the program called once with each
// option.
TEST(ServiceState, FollowsTheServiceManagerThroughEachAction)
{
    ServiceFixture fixture;
    const std::string name = fixture.services[0].name;
    EXPECT_EQ(QueryServiceState(name), kNotInstalled);
    // An empty name queries as not installed rather than as an error.
    EXPECT_EQ(QueryServiceState(""), kNotInstalled);
    const struct {
        ServiceAction action;
        int state;
    } steps[] = {
        {ServiceAction::install, kStopped},
        {ServiceAction::start, kRunning},
        {ServiceAction::stop, kStopped},
        {ServiceAction::uninstall, kNotInstalled},
    };
    for (const auto &step : steps) {
        // An empty failure vector means the action took effect for the one service passed.
        EXPECT_THAT(RunServiceAction({fixture.services[0]}, step.action), ::testing::IsEmpty());
        // The state is read only after Settle, so the check does not race the action's effect.
        fixture.Settle();
        EXPECT_EQ(QueryServiceState(name), step.state) << ActionOption(step.action);
    }
    // The line without an argument is the service itself, run by the supervisor.
    EXPECT_EQ(fixture.Runs(),
              name + " --install\n" + name + " --start\n" + name + "\n" + name + " --stop\n" + name + " --uninstall\n");

    // An unknown backend name, or a service folder given as a relative path, leaves no usable
    // manager: the state reads kNoServiceManager rather than not installed.
    fixture.env.set("QEL_SERVICE_BACKEND", "upstart");
    EXPECT_EQ(QueryServiceState(name), kNoServiceManager);
    fixture.env.set("QEL_SERVICE_BACKEND", "supervisor");
    fixture.env.set("QEL_SERVICE_DIR", "relative/folder");
    EXPECT_EQ(QueryServiceState(name), kNoServiceManager);
}

// With service 1 already installed, install runs only for service 0 and stop runs for neither
// because none is running; services skipped this way are not reported as failures.
TEST(ServiceAction, RunsOnlyServicesInTheRequiredState)
{
    ServiceFixture fixture;
    fixture.Direct(1, ServiceAction::install);
    EXPECT_THAT(RunServiceAction(fixture.services, ServiceAction::install), ::testing::IsEmpty());
    EXPECT_EQ(fixture.Runs(), "qelServiceWS --install\n");
    EXPECT_THAT(RunServiceAction(fixture.services, ServiceAction::stop), ::testing::IsEmpty());
    EXPECT_EQ(fixture.Runs(), "") << "nothing runs";
}

// Every way an action can fail is reported, and the services after a failed
// one still get theirs.
TEST(ServiceAction, ReportsEveryServiceWhoseActionDidNotTakeEffect)
{
    ServiceFixture fixture;
    // services[1] follows each failing entry so the test shows a failure does not stop the rest;
    // it is uninstalled again after each case so the next case finds it not installed.
    const ServiceEntry installed = fixture.services[1];
    // A console program that ignores the option and just runs.
    const fs::path console = fixture.folder / "not a service";
    // The script echoes one line and then execs sleep, so the process never exits by itself and
    // the echoed line is what must reach the failure's output.
    qel::test::write_file(console.string(), "#!/bin/sh\necho serving in the console\nexec sleep 600\n");
    // owner_all makes the script executable for the account running the test.
    fs::permissions(console, fs::perms::owner_all);
    const struct {
        const char *what;
        ServiceEntry failing;
        const char *account;
        ActionFailure::Kind kind;
        int error, status;
        const char *output;
        // error holds the errno when the program could not be started and status its exit status,
        // -1 where it has none; the 30 s default limit is cut to 1 s only for the console program,
        // so its kill comes quickly.
        std::chrono::milliseconds limit = std::chrono::seconds(30);
    } cases[] = {
        {"no such program",
         {"qelMissing", (fixture.folder / "missing").string()},
         nullptr,
         ActionFailure::Kind::notRun,
         ENOENT,
         -1,
         ""},
        {"a program that fails", {"qelFalse", "/bin/false"}, nullptr, ActionFailure::Kind::failedExit, 0, 1, ""},
        {"no service program",
         {"qelConsole", console.string()},
         nullptr,
         ActionFailure::Kind::keptRunning,
         0,
         -1,
         "serving in the console",
         std::chrono::seconds(1)},
        // Without the rights the manager asks for, the program says why and
        // the service stays as it was.
        {"the service manager refuses", fixture.services[0], "no-such-account-of-qel",
         ActionFailure::Kind::stateUnchanged, 0, 0, "CreateService failed (2)"},
    };
    // The refusing case is last in the table, so the account it sets stays in effect only for
    // itself.
    for (const auto &c : cases) {
        // A refusing manager refuses the second service too: it runs alone.
        std::vector<ServiceEntry> list = {c.failing};
        if (c.account)
            fixture.env.set("QEL_SERVICE_USER", c.account);
        else
            list.push_back(installed);
        // The last argument is the time allowed to each program before it is ended as kept
        // running.
        std::vector<ActionFailure> failures =
            RunServiceAction(list, ServiceAction::install, std::chrono::milliseconds(300), c.limit);
        // ASSERT stops the case before failures[0] is read when the count is wrong.
        ASSERT_EQ(failures.size(), 1u) << c.what;
        EXPECT_EQ(failures[0].service.name, c.failing.name) << c.what;
        EXPECT_EQ(failures[0].kind, c.kind) << c.what;
        EXPECT_EQ(failures[0].error, c.error) << c.what;
        EXPECT_EQ(failures[0].status, c.status) << c.what;
        // HasSubstr with an empty text matches any output, so the cases with "" check nothing
        // about the output.
        EXPECT_THAT(failures[0].output, HasSubstr(c.output)) << c.what;
        // Whatever the kind of failure, the failing service must be left not installed.
        EXPECT_EQ(QueryServiceState(c.failing.name), kNotInstalled) << c.what;
        if (!c.account) {
            EXPECT_EQ(QueryServiceState(installed.name), kStopped) << c.what;
            // Resets services[1] so the next case starts from not installed.
            fixture.Direct(1, ServiceAction::uninstall);
        }
    }
}

} // namespace
