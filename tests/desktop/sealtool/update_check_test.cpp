// The update check: the version comparison, the manual and silent roads
// against a loopback server of ours, and the silent road's timing on an
// injected clock.
#include "tests/clients/support/LoopbackHttpServer.h"
#include "tests/clients/support/TestCa.h"
#include "desktop/sealtool/UpdateCheck.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>

#include <deque>

using namespace qel::desktop;
using qel::test::LoopbackHttpServer;
using qel::test::PemPair;
using qel::test::ScopedEnvironment;
using qel::test::TempDir;
using qel::test::TestCa;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Missing parts count as 0, and each part compares as a number, so "2" is below "10". A null
// string is below "0" and "1", and two nulls are equal.
TEST(CompareVersion, ComparesFourDecimalParts)
{
    const struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"1.2.22.10", "1.2.22.9", 1},
        {"1.2.22.9", "1.2.22.10", -1},
        {"1.2", "1.2.0.0", 0},
        {"2", "10", -1},
        {"1.2.3.4.9", "1.2.3.4", 0}, // parts after the fourth are ignored
        {"1.2.3.5.0", "1.2.3.4.9", 1},
        {"1.0.0.1", "1.0.0.0", 1},
        {"", "0.0.0.0", 0},
        {"x.1", "0.1", 0}, // a part that is no number counts as 0
        {"1..2", "1.0.2", 0},
        {"1.0.0.0", "", 1},
        {nullptr, "1", -1},
        {nullptr, nullptr, 0},
        {"0", nullptr, 1},
    };
    // A null side is printed as (none), because streaming a null char pointer is undefined.
    for (const auto &c : cases)
        EXPECT_EQ(CompareVersion(c.a, c.b), c.result)
            << (c.a ? c.a : "(none)") << " against " << (c.b ? c.b : "(none)");
}

// What the user was told and what was opened, in order; questions are
// answered from a script (none left: No).
struct RecordingPrompts : UpdatePrompts {
    // Records the question, then runs whileAsking so a test can act while the question is open,
    // and then takes the next scripted answer. With an empty script it returns No and pops
    // nothing.
    bool AskDownload(const std::string &version) override
    {
        said.push_back("ask " + version);
        // whileAsking is empty unless a test sets it; calling an empty std::function would throw
        // bad_function_call.
        if (whileAsking)
            whileAsking();
        bool yes = !answers.empty() && answers.front();
        if (!answers.empty())
            answers.pop_front();
        return yes;
    }
    void TellBusy() override { said.push_back("busy"); }
    void TellNewest() override { said.push_back("newest"); }
    void OpenPage(const std::string &address) override { said.push_back("open " + address); }

    // One entry per call in call order, such as "ask 1.2", "busy" or "open <address>"; tests
    // compare the whole list.
    std::vector<std::string> said;
    std::deque<bool> answers;
    std::function<void()> whileAsking;
};

// Queries go to a real server through the HTTP client; the count is kept.
struct CountingSource : UpdateSource {
    // The count goes up before forwarding, so attempts that find no server are counted too, which
    // the timing tests depend on.
    std::optional<UpdateDescription> Query(const std::string &address) override
    {
        ++queries;
        return http.Query(address);
    }
    HttpUpdateSource http;
    int queries = 0;
};

// Ties one UpdateCheck to the recording prompts, the counting source and a clock that reads now.
// The installed version is 1.0.0.0.
struct Checker {
    // The lambdas capture this. check is declared last, so source, prompts and now are built
    // before check receives them.
    explicit Checker(std::string address)
        : check(
              "1.0.0.0",
              [this, address] {
                  ++addressReads;
                  return address;
              },
              source, prompts, [this] { return now; })
    {
    }
    CountingSource source;
    RecordingPrompts prompts;
    // Milliseconds on the injected clock; it starts at 1000 and tests move it by hand.
    uint64_t now = 1000;
    int addressReads = 0;
    UpdateCheck check;
};

std::string Reply(const std::string &version, const std::string &url)
{
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"("})";
}

// An address where nothing listens.
std::string NoServer()
{
    // The server is destroyed on return, so the origin it gave names a port where it no longer
    // listens.
    LoopbackHttpServer gone;
    return gone.Origin() + "/version.json";
}

// Only an unreachable server gives busy and leaves the check pending. Any reply that is not newer,
// even one with no version or one that is not JSON, gives newest. For a newer version with Yes,
// only the http and https pages are opened; file, javascript and bare paths are asked about but
// never opened.
TEST(UpdateCheck, ManualRoadAnswersEveryReply)
{
    const struct {
        const char *what;
        std::optional<std::string> body; // nothing: no server
        std::deque<bool> answers;
        std::vector<std::string> said;
        bool pending;
    } cases[] = {
        {"newer, Yes",
         Reply("1.0.0.1", "https://example.org/qel/download"),
         {true},
         {"ask 1.0.0.1", "open https://example.org/qel/download"},
         false},
        {"newer, No", Reply("1.2", "http://example.org/"), {false}, {"ask 1.2"}, false},
        {"a file page is not opened", Reply("2.0.0.0", "file:///etc/passwd"), {true}, {"ask 2.0.0.0"}, false},
        {"a script page is not opened", Reply("2.0.0.0", "javascript:alert(1)"), {true}, {"ask 2.0.0.0"}, false},
        {"a program is not opened", Reply("2.0.0.0", "/usr/bin/xterm"), {true}, {"ask 2.0.0.0"}, false},
        {"the same version", Reply("1.0.0.0", "https://example.org/"), {}, {"newest"}, false},
        {"the same in fewer parts", Reply("1.0", "https://example.org/"), {}, {"newest"}, false},
        {"an older version", Reply("0.9.9.9", "https://example.org/"), {}, {"newest"}, false},
        {"no version", R"({"url": "https://example.org/"})", {}, {"newest"}, false},
        {"not JSON", "<html><body>Not here</body></html>", {}, {"newest"}, false},
        {"no server", std::nullopt, {}, {"busy"}, true},
    };
    // A fresh server and Checker for each row, so requests and prompts never carry over between
    // rows.
    for (const auto &c : cases) {
        LoopbackHttpServer server;
        if (c.body)
            server.Reply(200, *c.body);
        // The path is arbitrary; the checks below confirm that exactly this target was requested
        // by one GET.
        Checker checker(c.body ? server.Origin() + "/qelSignTool/version.json" : NoServer());
        checker.prompts.answers = c.answers;
        checker.check.CheckNow();
        EXPECT_EQ(checker.prompts.said, c.said) << c.what;
        EXPECT_EQ(checker.check.Pending(), c.pending) << c.what;
        if (c.body) {
            ASSERT_EQ(server.Requests().size(), 1u) << c.what;
            EXPECT_EQ(server.Requests()[0].parsed.method_string(), "GET") << c.what;
            EXPECT_EQ(server.Requests()[0].parsed.target(), "/qelSignTool/version.json") << c.what;
        }
    }
}

TEST(UpdateCheck, AServerWithoutATrustedCertificateIsNoServer)
{
    TempDir dir;
    // Two test certificate authorities, but QEL_HTTP_CA_FILE names only the trusted one as the
    // client's CA file.
    TestCa trusted(dir.path().string(), "trusted"), other(dir.path().string(), "other");
    ScopedEnvironment env;
    env.set("QEL_HTTP_CA_FILE", trusted.CaFile());
    const PemPair good = trusted.IssueServer("good"), bad = other.IssueServer("bad");
    for (const PemPair *pair : {&good, &bad}) {
        LoopbackHttpServer server({pair->certFile, pair->keyFile, "", LoopbackHttpServer::ClientCertificate::NotAsked});
        server.Reply(200, Reply("1.0.0.0", "https://example.org/"));
        Checker checker(server.Origin() + "/version.json");
        checker.check.CheckNow();
        EXPECT_THAT(checker.prompts.said, ElementsAre(pair == &good ? "newest" : "busy")) << pair->certFile;
    }
}

// Trace: the tick at 1000 opens the idle window. At 31000 the elapsed time is 30000, which is not
// over 30000, so nothing happens. At 31001 the query fails silently and the check stays pending.
// The window restarts at 31001, so 61001 is too early and 61002 queries again. The address is read
// only once across both queries.
TEST(UpdateCheck, SilentRoadIsQuietWithoutAServerAndRetriesAfter30Seconds)
{
    Checker checker(NoServer());
    checker.check.OnIdleTick(); // the idle window starts at 1,000
    checker.now = 31000;
    checker.check.OnIdleTick();
    EXPECT_EQ(checker.source.queries, 0) << "30,000 ms are not more than 30,000";
    checker.now = 31001;
    checker.check.OnIdleTick();
    EXPECT_EQ(checker.source.queries, 1);
    EXPECT_THAT(checker.prompts.said, IsEmpty());
    EXPECT_TRUE(checker.check.Pending());

    checker.now = 61001; // the window restarted at the expiry
    checker.check.OnIdleTick();
    EXPECT_EQ(checker.source.queries, 1);
    checker.now = 61002;
    checker.check.OnIdleTick();
    EXPECT_EQ(checker.source.queries, 2) << "the one retry";
    EXPECT_THAT(checker.prompts.said, IsEmpty());
    EXPECT_EQ(checker.addressReads, 1) << "the configuration is read once";
}

// The first query happens at 31001 and asks. While the question is open, whileAsking moves the
// clock 40000 ahead and ticks, and that tick must start no second query. After Yes the page opens
// and the check is no longer pending, so later ticks query nothing, but CheckNow still does.
TEST(UpdateCheck, SilentRoadAsksOnceForANewerVersion)
{
    LoopbackHttpServer server;
    server.Reply(200, Reply("1.0.1.0", "https://example.org/qel/"));
    Checker checker(server.Origin() + "/version.json");
    checker.prompts.answers = {true};
    // The question box lets the timer tick again: that tick starts no check.
    checker.prompts.whileAsking = [&] {
        checker.now += 40000;
        checker.check.OnIdleTick();
    };
    checker.check.OnIdleTick();
    checker.now += 30001;
    checker.check.OnIdleTick();
    EXPECT_THAT(checker.prompts.said, ElementsAre("ask 1.0.1.0", "open https://example.org/qel/"));
    EXPECT_EQ(checker.source.queries, 1);
    EXPECT_FALSE(checker.check.Pending());

    for (int k = 0; k < 3; ++k) {
        checker.now += 30001;
        checker.check.OnIdleTick();
    }
    EXPECT_EQ(checker.source.queries, 1) << "no longer checks by itself";

    // The user can still ask.
    server.Reply(200, Reply("1.0.1.0", "https://example.org/qel/"));
    checker.check.CheckNow();
    EXPECT_EQ(checker.source.queries, 2);
}

TEST(UpdateCheck, SilentRoadSaysNothingWhenNothingIsNewer)
{
    // Covers one same-version reply and one body that is not JSON.
    for (const std::string &body : {Reply("1.0.0.0", "https://example.org/"), std::string("not json")}) {
        LoopbackHttpServer server;
        server.Reply(200, body);
        Checker checker(server.Origin() + "/version.json");
        // Tick at 1000, query at 31001, then nothing at 61002 because the check is no longer
        // pending.
        checker.check.OnIdleTick();
        checker.now += 30001;
        checker.check.OnIdleTick();
        checker.now += 30001;
        checker.check.OnIdleTick();
        EXPECT_THAT(checker.prompts.said, IsEmpty()) << body;
        EXPECT_EQ(checker.source.queries, 1) << body;
        EXPECT_FALSE(checker.check.Pending()) << body;
    }
}

} // namespace
