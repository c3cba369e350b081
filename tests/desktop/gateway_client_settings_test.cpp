/*
 * Covers what the desktop client reads at start and keeps between runs. That is command-line
 * parsing, where the argument count chooses job mode, plus the r,g,b colour text,
 * GatewayClientSettingsStore with its gateway address, sealed login and timestamp colour, the
 * recent-files list, ribbon customisation and desktop-entry registration. The fixture points
 * QEL_SETTINGS_FILE at a settings.ini in a fresh temporary folder and gives the store its own
 * secret key file there, so each test starts with nothing stored. Load takes a parsed CommandLine,
 * so one store is checked in both modes, and SettingsKey reads let tests inspect or plant raw
 * values.
 */
#include "desktop/logic/app/AppIdentity.h"
#include "desktop/logic/gateway/GatewayClientSettings.h"
#include "desktop/logic/gateway/CommandLine.h"
#include "desktop/logic/settings/RecentFiles.h"
#include "desktop/logic/settings/RibbonCustomisation.h"
#include "desktop/logic/app/ShellRegistration.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

using namespace qel::desktop;
using namespace qel::test;
namespace fs = std::filesystem;

namespace {

// ParseCommandLine takes argc and argv with the program path first, so the path is prepended here
// and the cases list only the arguments.
CommandLine Parse(std::vector<const char *> args)
{
    args.insert(args.begin(), "/opt/qel/bin/VelinMSignTool");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// A settings store and a secret key of their own for each test.
class GatewayClientSettingsTest : public ::testing::Test {
protected:
    // setenv replaces any existing value. SetUp runs after the members are built, so the file path
    // applies to the reads and writes made from the test body on.
    void SetUp() override { setenv("QEL_SETTINGS_FILE", dir.file("settings.ini").c_str(), 1); }
    void TearDown() override { unsetenv("QEL_SETTINGS_FILE"); }

    // Members are built in declaration order: dir first, because secrets keeps its key file there,
    // then key, then store, which uses both.
    TempDir dir;
    SecretStore secrets{dir.path() / "secret.key"};
    SettingsKey key{GatewayClientIdentity().clientKey};
    GatewayClientSettingsStore store{key, secrets};
};

} // namespace

// Three or more arguments mean job mode, read as job file, address and port. One argument is a
// document path, with its spaces kept; none or two leave every field empty. A fourth argument sets
// lookFlag to 1 when it is a nonzero number such as "2", and to 0 otherwise. Later arguments are
// ignored, and a port that is not a number reads as 0.
TEST(CommandLine, ArgumentCountDecidesTheMode)
{
    struct Case {
        std::vector<const char *> args;
        bool job;
        std::string jobFile, addr, document;
        int port, look;
    } cases[] = {
        {{}, false, "", "", "", 0, 0},
        {{"/home/me/My Documents/contract 1.pdf"}, false, "", "", "/home/me/My Documents/contract 1.pdf", 0, 0},
        {{"a", "b"}, false, "", "", "", 0, 0},
        {{"job.json", "10.0.0.5", "9000"}, true, "job.json", "10.0.0.5", "", 9000, 0},
        {{"/tmp/my jobs/job 1.json", "127.0.0.1", "8800"}, true, "/tmp/my jobs/job 1.json", "127.0.0.1", "", 8800, 0},
        {{"job.json", "127.0.0.1", "8800", "0"}, true, "job.json", "127.0.0.1", "", 8800, 0},
        {{"job.json", "127.0.0.1", "8800", "1"}, true, "job.json", "127.0.0.1", "", 8800, 1},
        {{"job.json", "127.0.0.1", "8800", "x"}, true, "job.json", "127.0.0.1", "", 8800, 0},
        {{"job.json", "127.0.0.1", "8800", "2", "extra"}, true, "job.json", "127.0.0.1", "", 8800, 1},
        {{"job.json", "127.0.0.1", "port"}, true, "job.json", "127.0.0.1", "", 0, 0},
    };
    for (const Case &c : cases) {
        const CommandLine line = Parse(c.args);
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(line.jobMode, c.job);
        EXPECT_EQ(line.jobFile, c.jobFile);
        EXPECT_EQ(line.gatewayAddr, c.addr);
        EXPECT_EQ(line.gatewayPort, c.port);
        EXPECT_EQ(line.lookFlag, c.look);
        EXPECT_EQ(line.documentPath, c.document);
    }
}

// Fields are read in order up to the first one that is not a number, and unread fields keep 0, 0,
// 255; so "1;2;3" stops after the 1. Each value keeps only its low eight bits: 300 becomes 44 and
// -1 becomes 255.
TEST(ColorText, MissingFieldsKeepTheDefaultBlue)
{
    struct Case {
        const char *text;
        Rgb color;
    } cases[] = {
        {"255,0,0", {255, 0, 0}}, {"0,0,255", {0, 0, 255}}, {"12", {12, 0, 255}},   {"1,2", {1, 2, 255}},
        {"a,b,c", {0, 0, 255}},   {"", {0, 0, 255}},        {"1;2;3", {1, 0, 255}}, {"300,-1,7", {44, 255, 7}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseColorText(c.text), c.color) << c.text;
    EXPECT_EQ(ColorText({255, 0, 0}), "255,0,0");
}

TEST_F(GatewayClientSettingsTest, DefaultsWithoutStoredSettings)
{
    const GatewayClientSettings s = store.Load(Parse({}));
    EXPECT_EQ(s.gatewayAddr, "127.0.0.1");
    EXPECT_EQ(s.gatewayPort, 8800);
    EXPECT_FALSE(s.gatewaySsl);
    EXPECT_FALSE(s.saveUserPassword);
    EXPECT_EQ(s.gatewayUser, "");
    EXPECT_TRUE(s.gatewayPassword.empty());
    EXPECT_EQ(s.timestampColor, (Rgb{0, 0, 255}));
}

// SaveAfterLogin seals the password with secret.key, which is readable and writable by its owner
// only. settings.ini holds a Pwd value but neither half of the clear text, and Load opens the
// value again.
TEST_F(GatewayClientSettingsTest, RememberedLoginComesBackAndThePasswordIsNeverStoredInTheClear)
{
    GatewayClientSettings s;
    s.gatewayAddr = "10.1.2.3";
    s.gatewayPort = 9443;
    s.gatewaySsl = true;
    s.saveUserPassword = true;
    s.gatewayUser = "operator";
    s.gatewayPassword.assign("S3cret-Pässwort");
    ASSERT_TRUE(store.SaveAfterLogin(s));

    const std::string file = read_file(dir.file("settings.ini"));
    EXPECT_EQ(file.find("S3cret"), std::string::npos);
    EXPECT_EQ(file.find("Pässwort"), std::string::npos);
    EXPECT_NE(file.find("Pwd="), std::string::npos);
    EXPECT_EQ(fs::status(dir.file("secret.key")).permissions() & fs::perms::all, fs::perms(0600));

    const GatewayClientSettings back = store.Load(Parse({}));
    EXPECT_EQ(back.gatewayAddr, "10.1.2.3");
    EXPECT_EQ(back.gatewayPort, 9443);
    EXPECT_TRUE(back.gatewaySsl);
    EXPECT_TRUE(back.saveUserPassword);
    EXPECT_EQ(back.gatewayUser, "operator");
    EXPECT_EQ(back.gatewayPassword.text(), "S3cret-Pässwort");

    // Forgetting the login removes both values.
    s.saveUserPassword = false;
    ASSERT_TRUE(store.SaveAfterLogin(s));
    // Usr and Pwd are deleted rather than blanked, so Read finds no value.
    EXPECT_FALSE(key.Read("Usr"));
    EXPECT_FALSE(key.Read("Pwd"));
}

// A Pwd that fails to open makes Load fall back to the default login's password. The third case
// shows that a sealed value opens only under its own name: DefaultPwd's sealed bytes copied to Pwd
// do not open.
TEST_F(GatewayClientSettingsTest, APasswordThatDoesNotOpenCountsAsAbsent)
{
    ASSERT_TRUE(store.SaveDefaultLogin("default-user", "default-password"));
    GatewayClientSettings s;
    s.saveUserPassword = true;
    s.gatewayUser = "operator";
    s.gatewayPassword.assign("remembered");
    ASSERT_TRUE(store.SaveAfterLogin(s));
    std::string sealed = *key.Read("Pwd");

    // The second case swaps character 10 for a different letter, A or B, so the sealed text always
    // changes.
    struct Case {
        const char *what;
        std::string stored;
    } cases[] = {
        {"clear text", "remembered"},
        {"one character changed", std::string(sealed).replace(10, 1, sealed[10] == 'A' ? "B" : "A")},
        {"the default password's value", *key.Read("DefaultPwd")},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(key.Write("Pwd", c.stored));
        EXPECT_EQ(store.Load(Parse({})).gatewayPassword.text(), "default-password") << c.what;
    }

    // Under another user's key nothing opens.
    ASSERT_TRUE(key.Write("Pwd", sealed));
    // Once the key file is gone, even the stored default password no longer opens, so the password
    // comes back empty instead of falling back.
    fs::remove(dir.file("secret.key"));
    EXPECT_EQ(store.Load(Parse({})).gatewayPassword.text(), "");
}

// In job mode the address and port come from the command line and the login from SaveDefaultLogin.
// The stored TLS flag still applies, and saveUserPassword reads as off.
TEST_F(GatewayClientSettingsTest, JobModeIgnoresStoredAddressPortAndLogin)
{
    ASSERT_TRUE(store.SaveDefaultLogin("job-user", "job-password"));
    GatewayClientSettings s;
    s.gatewayAddr = "10.9.9.9";
    s.gatewayPort = 1234;
    s.gatewaySsl = true;
    s.saveUserPassword = true;
    s.gatewayUser = "operator";
    s.gatewayPassword.assign("remembered");
    ASSERT_TRUE(store.SaveAfterLogin(s));

    const GatewayClientSettings job = store.Load(Parse({"/tmp/job 1.json", "127.0.0.1", "8800"}));
    EXPECT_TRUE(job.jobMode);
    EXPECT_EQ(job.jobFile, "/tmp/job 1.json");
    EXPECT_EQ(job.gatewayAddr, "127.0.0.1");
    EXPECT_EQ(job.gatewayPort, 8800);
    EXPECT_TRUE(job.gatewaySsl);
    EXPECT_FALSE(job.saveUserPassword);
    EXPECT_EQ(job.gatewayUser, "job-user");
    EXPECT_EQ(job.gatewayPassword.text(), "job-password");
}

// A stored value longer than 255 bytes is treated as absent, even when it starts well formed, as
// with "255,0,0" padded to 300 bytes. A value of exactly 255 bytes is still read.
TEST_F(GatewayClientSettingsTest, AValueOver255BytesReadsAsTheDefault)
{
    ASSERT_TRUE(key.Write("Addr", std::string(300, 'a')));
    ASSERT_TRUE(key.Write("Port", std::string(300, '9')));
    ASSERT_TRUE(key.Write("clrSignTS", "255,0,0" + std::string(293, ' ')));
    const GatewayClientSettings s = store.Load(Parse({}));
    EXPECT_EQ(s.gatewayAddr, "127.0.0.1");
    EXPECT_EQ(s.gatewayPort, 8800);
    EXPECT_EQ(s.timestampColor, (Rgb{0, 0, 255}));

    ASSERT_TRUE(key.Write("Addr", std::string(255, 'a')));
    EXPECT_EQ(store.Load(Parse({})).gatewayAddr, std::string(255, 'a'));
}

TEST_F(GatewayClientSettingsTest, TimestampColourIsReadInBothModes)
{
    ASSERT_TRUE(store.SaveTimestampColor({255, 0, 0}));
    EXPECT_EQ(*key.Read("clrSignTS"), "255,0,0");
    EXPECT_EQ(store.Load(Parse({})).timestampColor, (Rgb{255, 0, 0}));
    // Three arguments put this Load in job mode.
    EXPECT_EQ(store.Load(Parse({"j", "a", "1"})).timestampColor, (Rgb{255, 0, 0}));
}

// The list holds four paths, newest first, and adding a path again moves it up instead of
// repeating it. After a, b and c the list is c, b, a; adding a again gives a, c, b; then "e f" and
// g push out b.
TEST_F(GatewayClientSettingsTest, RecentFilesKeepFourTheLatestFirstAcrossStarts)
{
    const SettingsKey framework(GatewayClientIdentity().frameworkKey);
    {
        // The block ends this RecentFiles before another one reads the same key, as the next start
        // would.
        RecentFiles recent(framework);
        EXPECT_TRUE(recent.Paths().empty());
        for (const char *path : {"/d/a.pdf", "/d/b.ofd", "/d/c.pdf", "/d/a.pdf", "/d/e f.pdf", "/d/g.pdf"})
            recent.Add(path);
        EXPECT_EQ(recent.Paths(), (std::vector<std::string>{"/d/g.pdf", "/d/e f.pdf", "/d/a.pdf", "/d/c.pdf"}));
        recent.Remove("/d/e f.pdf");
        recent.Remove("/d/never.pdf");
    }
    const std::vector<std::string> kept{"/d/g.pdf", "/d/a.pdf", "/d/c.pdf"};
    EXPECT_EQ(RecentFiles(framework).Paths(), kept) << "read back at the next start";
    // Entries are stored as File1, File2 and so on under Recent File List, and after the removal
    // no File4 remains.
    EXPECT_FALSE(framework.Subkey("Recent File List").Read("File4")) << "no stale fourth entry";
    EXPECT_TRUE(RecentFiles(SettingsKey(SealToolIdentity().frameworkKey)).Paths().empty()) << "each program its own";
}

// What the options sheet kept is read back as kept; a command the program
// does not have, a repeated one or one that is no number is dropped; the
// defaults themselves keep nothing.
TEST_F(GatewayClientSettingsTest, RibbonCustomisationComesBackAsKeptAndDefaultsKeepNothing)
{
    const SettingsKey framework(GatewayClientIdentity().frameworkKey);
    // The defaults leave the bool off and the list empty. The store's last argument lists the
    // commands the program has.
    const RibbonCustomisation defaults{{57600, 57601}, false, {}};
    const RibbonCustomisationStore ribbon(framework, defaults, {57600, 57601, 57603, 32881});
    EXPECT_EQ(ribbon.Load(), defaults);

    const RibbonCustomisation changed{{32881, 57600}, true, {"0.3", "1.2.4", "2"}};
    ASSERT_TRUE(ribbon.Save(changed));
    EXPECT_EQ(ribbon.Load(), changed);

    const SettingsKey kept = framework.Subkey("Settings").Subkey("RibbonBar");
    ASSERT_TRUE(kept.Write("QuickAccess", "57603,99999,57603,abc,,32881,5760x"));
    // Only the first 57603 and 32881 survive. 99999 is not a command, the second 57603 repeats,
    // and abc, the empty field and 5760x are not numbers.
    EXPECT_EQ(ribbon.Load().quickAccess, (std::vector<int>{57603, 32881}));

    ASSERT_TRUE(ribbon.Save(defaults));
    for (const char *value : {"QuickAccess", "QuickAccessBelow", "Hidden"})
        EXPECT_FALSE(kept.Read(value)) << value;
    EXPECT_EQ(ribbon.Load(), defaults);
}

// The path is put in double quotes and followed by %f. Inside the quotes, ", `, $ and backslash
// each get a backslash, and the entry's string escaping then doubles every backslash. So one
// backslash becomes four, and a quote becomes two backslashes and the quote. % is doubled because
// it starts field codes, and a newline cannot be written, which gives nullopt.
TEST(ShellRegistration, TheProgramIsQuotedAsDesktopEntriesAsk)
{
    struct Case {
        const char *program;
        std::optional<std::string> exec;
    } cases[] = {
        {"/opt/qel/bin/VelinMSignTool", R"("/opt/qel/bin/VelinMSignTool" %f)"},
        {"/opt/qel seal/bin/qelSignTool", R"("/opt/qel seal/bin/qelSignTool" %f)"},
        {"/a\"b`c$d/x", R"("/a\\"b\\`c\\$d/x" %f)"},
        {"/a\\b/x", R"("/a\\\\b/x" %f)"},
        {"/100%/x", R"("/100%%/x" %f)"},
        {"/a\nb/x", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopExec(c.program), c.exec) << c.program;
}

// XDG_DATA_HOME points into the temporary folder, so the entry goes to data/applications and the
// ofd glob to data/mime/packages.
TEST_F(GatewayClientSettingsTest, TheDocumentTypeIsRegisteredOnceInTheUsersDataFolder)
{
    qel::test::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", dir.file("data"));
    const AppIdentity identity = SealToolIdentity();
    ASSERT_TRUE(RegisterDocumentType(identity, "/opt/qel/bin/qelSignTool"));
    const fs::path entry = dir.path() / "data/applications/qelSignTool.Document.desktop";
    const std::string text = qel::test::read_file_if_any(entry.string());
    EXPECT_NE(text.find("\nExec=\"/opt/qel/bin/qelSignTool\" %f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=application/pdf;application/ofd;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=" + identity.title + "\n"), std::string::npos) << text;
    const fs::path ofd = dir.path() / "data/mime/packages/qel-ofd.xml";
    EXPECT_NE(qel::test::read_file_if_any(ofd.string()).find(R"(<glob pattern="*.ofd"/>)"), std::string::npos);

    // The next start finds it as it should be and leaves it; a moved program
    // is registered anew.
    const auto written = fs::last_write_time(entry);
    // The entry's time is moved an hour back. If the time is unchanged after the same program
    // registers again, the file was left alone.
    fs::last_write_time(entry, written - std::chrono::hours(1));
    ASSERT_TRUE(RegisterDocumentType(identity, "/opt/qel/bin/qelSignTool"));
    EXPECT_EQ(fs::last_write_time(entry), written - std::chrono::hours(1));
    ASSERT_TRUE(RegisterDocumentType(identity, "/usr/local/bin/qelSignTool"));
    EXPECT_NE(qel::test::read_file_if_any(entry.string()).find("Exec=\"/usr/local/bin/qelSignTool\" %f"),
              std::string::npos);
}
