/*
 * Exercises GatewayClient, the desktop side of the WebSocket link to the signing gateway. It
 * covers URL building, login, listing each key's seal after its PIN dialog, key plug and pull
 * pushes, the watch for a lost connection, queued signing jobs and reports. Each test builds a Rig
 * that joins the client to a scripted FakeService, a FakeImaging, a FakeHost that records dialogs,
 * warnings and pane actions, a temporary private folder, a clock the test sets and a fixed local
 * address. Pushes are handled only as Tick runs, one per tick, so tests drive Tick until the
 * result appears.
 */
#include "desktop/logic/app/AppIdentity.h"
#include "wire/Base64.h"
#include "desktop/logic/gateway/GatewayClient.h"
#include "desktop/logic/gateway/GatewayReport.h"
#include "desktop/logic/settings/SettingsKey.h"
#include "wire/Utf8Text.h"
#include "tests/support/temp_dir.h"

#include "FakeHost.h"
#include "FakeService.h"
#include "ServiceScripts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace qel::desktop;
using namespace qel::desktop::test;
using namespace std::chrono;
using qel::test::TempDir;

namespace {

// A client of a scripted service whose keys unlock with PIN "1234"; the
// clock is the test's.
struct Rig {
    // Job mode with a stored user and password lets Login connect without the login dialog.
    // keyList is passed by address, so a test can replace it after the Rig is built and before
    // Login lists the keys.
    Rig()
    {
        settings.jobMode = true;
        settings.gatewayAddr = "127.0.0.1";
        settings.gatewayPort = 8800;
        settings.gatewayUser = "admin";
        settings.gatewayPassword.assign("secret");
        ScriptGateway(service, &keyList, [](const std::string &serial) {
            const std::string picture = "picture of " + serial;
            return ScriptedSeal{"章" + serial, {picture.begin(), picture.end()}};
        });
    }

    // The client is built on the first call only, so tests set settings, scripts and keys before
    // calling this. The clock lambda reads now through this, so later changes to rig.now reach the
    // client; the local address it reports is fixed.
    GatewayClient &Client()
    {
        if (!client)
            client = std::make_unique<
                GatewayClient>(GatewayClient::Parts{settings, nullptr, service, imaging, TempFolder(dir.path()), host,
                                                    host, [this] { return now; },
                                                    [] {
                                                        return LocalAddress{true, "192.0.2.7", "02-00-00-00-00-07"};
                                                    }});
        return *client;
    }
    // Returns the serials in the list's own order.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> serials;
        for (size_t k = 0; k < client->Seals().Count(); ++k)
            serials.emplace_back(qel::wire::field_text(client->Seals().At(k).info.sn));
        return serials;
    }
    // Ticks until the queue has delivered what was pushed.
    void TickUntil(const std::function<bool()> &done)
    {
        // A five-second cap keeps a lost event from hanging the test. It runs on steady_clock,
        // separate from the client's clock in now.
        const auto end = steady_clock::now() + seconds(5);
        while (!done() && steady_clock::now() < end) {
            client->Tick();
            std::this_thread::sleep_for(milliseconds(2));
        }
    }

    TempDir dir;
    GatewayClientSettings settings;
    FakeService service;
    FakeImaging imaging;
    FakeHost host;
    std::string keyList = KeyList({});
    // This is in milliseconds, as the connection-watch test's 5000 for five seconds shows.
    int64_t now = 0;
    std::unique_ptr<GatewayClient> client;
};

} // namespace

// Only the port's low 16 bits are used: 70000 - 65536 gives 4464, and -1 gives 65535. The TLS flag
// switches ws to wss.
TEST(GatewayUrl, PortIsItsLowSixteenBits)
{
    EXPECT_EQ(GatewayUrl(false, "127.0.0.1", 8800), "ws://127.0.0.1:8800/websocket");
    EXPECT_EQ(GatewayUrl(false, "gw.example", 40000), "ws://gw.example:40000/websocket");
    EXPECT_EQ(GatewayUrl(true, "10.0.0.5", 70000), "wss://10.0.0.5:4464/websocket");
    EXPECT_EQ(GatewayUrl(false, "h", -1), "ws://h:65535/websocket");
}

TEST(GatewayLogin, SendsTheUserAndTheLowerCaseMd5OfThePassword)
{
    struct Case {
        const char *password, *md5;
    } cases[] = {{"", "d47674ac2c7e54972b55dccb0338e717"}, {"secret", "5eb65d433a752f20d1da4eb86c784c8a"}};
    for (const Case &c : cases) {
        Rig rig;
        rig.settings.gatewayPassword.assign(c.password);
        rig.settings.gatewayPort = 70000;
        rig.Client().Login();
        // There is exactly one connection, to the masked port, and one login carrying a nonempty
        // ctx. The first request's timeout is 5000.
        ASSERT_EQ(rig.service.urls.size(), 1u);
        EXPECT_EQ(rig.service.urls[0], "ws://127.0.0.1:4464/websocket");
        const auto login = rig.service.RequestsOf("ws_Register");
        ASSERT_EQ(login.size(), 1u);
        EXPECT_EQ(qel::wire::get_text(login[0].get(), "usr"), "admin");
        EXPECT_EQ(qel::wire::get_text(login[0].get(), "pwdMd5"), c.md5);
        EXPECT_FALSE(qel::wire::get_text(login[0].get(), "ctx").empty());
        EXPECT_EQ(rig.service.Timeouts()[0], 5000);
    }
}

// A reply whose code is 0 or missing counts as a wrong password. A refused connection names the
// address and the port as configured, 70000 rather than the masked 4464, and no reply at all gives
// its own warning. Every failure leaves one warning, a closed connection, a client that is no
// longer busy and no key list requested.
TEST(GatewayLogin, EachFailureHasItsMessageAndClosesTheConnection)
{
    struct Case {
        const char *what;
        std::function<void(FakeService &)> script;
        std::string warning;
    } cases[] = {
        {"wrong password",
         [](FakeService &s) { s.handlers["ws_Register"] = [](const cJSON &) { return std::string(R"({"code":0})"); }; },
         "警告|登录用户名密码错误！"},
        {"reply without code",
         [](FakeService &s) {
             s.handlers["ws_Register"] = [](const cJSON &) { return std::string(R"({"rep":"ws_Register"})"); };
         },
         "警告|登录用户名密码错误！"},
        {"closed port", [](FakeService &s) { s.refuse = true; },
         "警告|连接失败，签验网关的网络地址(10.1.2.3)或端口(70000)可能错误，或签验网关服务没有运行！"},
        {"silent server", [](FakeService &s) { s.handlers.erase("ws_Register"); }, "警告|签验网关无响应！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.settings.gatewayAddr = "10.1.2.3";
        rig.settings.gatewayPort = 70000;
        c.script(rig.service);
        GatewayClient &client = rig.Client();
        client.Login();
        EXPECT_EQ(rig.host.warnings, std::vector<std::string>{c.warning});
        EXPECT_FALSE(client.Session().Connected());
        EXPECT_FALSE(rig.service.Open());
        EXPECT_FALSE(client.Busy());
        EXPECT_TRUE(rig.service.RequestsOf("ws_ListUKey").empty());
    }
}

// Outside job mode Login shows the dialog. When the host cancels it, nothing else is logged,
// warned about or connected.
TEST(GatewayLogin, CancelledDialogSaysNothingMore)
{
    Rig rig;
    rig.settings.jobMode = false;
    rig.host.loginSucceeds = false;
    rig.Client().Login();
    EXPECT_EQ(rig.host.log, std::vector<std::string>{"login dialog"});
    EXPECT_TRUE(rig.host.warnings.empty());
    EXPECT_TRUE(rig.service.urls.empty());
}

TEST(GatewayLogin, ListsEachKeysSealInOrderThenSubscribes)
{
    Rig rig;
    rig.keyList = KeyList({{"K1", "cn=one"}, {"K2", "cn=two"}, {"K3", "cn=three"}});
    // An empty PIN stands for a cancelled dialog.
    rig.host.pins = {{"K1", "1234"}, {"K2", ""}, {"K3", "1234"}}; // K2's dialog cancelled
    GatewayClient &client = rig.Client();
    // The client reports busy from construction until Login has finished.
    ASSERT_TRUE(client.Busy());
    client.Login();
    EXPECT_FALSE(client.Busy());
    EXPECT_TRUE(rig.host.warnings.empty());
    // Keys are asked for in list order, with one PIN dialog each. K2 is skipped, and each new seal
    // goes to the front, so K3 comes before K1.
    EXPECT_EQ(rig.Listed(), (std::vector<std::string>{"K3", "K1"})); // newest first
    std::vector<std::string> dialogs;
    for (const std::string &line : rig.host.log)
        if (line.starts_with("pin "))
            dialogs.push_back(line);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"pin K1 发现签验网关电子印章...", "pin K2 发现签验网关电子印章...",
                                                 "pin K3 发现签验网关电子印章..."}));
    // The announced subject replaces the key's own; the picture file lives
    // in the private folder under the serial.
    const SealListItem *k1 = client.Seals().FindBySerial("K1");
    ASSERT_TRUE(k1);
    EXPECT_STREQ(k1->info.subject, "cn=one");
    EXPECT_EQ(k1->displayName, "章K1");
    EXPECT_EQ(k1->imageInfo, (std::array<int, 3>{40, 40, 600}));
    EXPECT_EQ(k1->picturePath, rig.dir.path() / "seals" / "K1.png");
    EXPECT_TRUE(std::filesystem::exists(k1->picturePath));
    EXPECT_EQ(k1->icon.width, 96);

    const auto requests = rig.service.Requests();
    ASSERT_FALSE(requests.empty());
    // The subscription, with push set to 1, is the last request of the login.
    EXPECT_EQ(qel::wire::get_text(ParseJson(requests.back()).get(), "req"), "ws_MsgBroadcastPush");
    EXPECT_EQ(qel::wire::get_int(ParseJson(requests.back()).get(), "push"), 1);

    // Logged in, the command toggles the seal pane.
    client.Login();
    EXPECT_EQ(rig.host.log.back(), "toggle pane");
    EXPECT_EQ(rig.service.Connections(), 1);
}

// An empty key list and a list request with no reply give the same warning. The login still
// subscribes, and the connection stays up.
TEST(GatewayLogin, NoKeysOrNoListIsWarnedAboutAndStillSubscribes)
{
    for (bool answered : {true, false}) {
        Rig rig;
        if (!answered)
            rig.service.handlers.erase("ws_ListUKey");
        rig.Client().Login();
        EXPECT_EQ(rig.host.warnings, std::vector<std::string>{"警告|未能在此设备中找到电子印章！"});
        EXPECT_EQ(rig.service.RequestsOf("ws_MsgBroadcastPush").size(), 1u);
        EXPECT_TRUE(rig.Client().Session().Connected());
    }
}

TEST(KeyPush, PlugAndPullReachTheListOneEventPerTick)
{
    Rig rig;
    rig.host.pins = {{"K1", "1234"}, {"K2", "1234"}};
    GatewayClient &client = rig.Client();
    client.Login();
    rig.host.warnings.clear();

    // The two plugs arrive together but are handled one per Tick, so the first wait ends with only
    // K1 listed.
    rig.service.Push(KeyPush("K1", 1));
    rig.service.Push(KeyPush("K2", 1));
    rig.TickUntil([&] { return client.Seals().Count() == 1; });
    EXPECT_EQ(rig.Listed(), std::vector<std::string>{"K1"}); // one per tick
    rig.TickUntil([&] { return client.Seals().Count() == 2; });
    EXPECT_EQ(rig.Listed(), (std::vector<std::string>{"K2", "K1"}));
    EXPECT_STREQ(client.Seals().FindBySerial("K1")->info.subject, "cn=pushed K1");

    // Plugged again: a PIN dialog, and the list stays as it is.
    const size_t dialogs = std::count(rig.host.log.begin(), rig.host.log.end(), "pin K1 发现签验网关电子印章...");
    rig.service.Push(KeyPush("K1", 1));
    rig.TickUntil([&] {
        // std::count returns a signed count, hence long(dialogs).
        return std::count(rig.host.log.begin(), rig.host.log.end(), "pin K1 发现签验网关电子印章...") > long(dialogs);
    });
    EXPECT_EQ(rig.Listed(), (std::vector<std::string>{"K2", "K1"}));

    // Pulls: an unknown key changes nothing, a listed one goes; pushes
    // missing a field and other titles are dropped.
    rig.service.Push(KeyPush("K9", 0));
    rig.service.Push(R"({"msg":"MsgBroadcast","title":"UKeyPush","body":{"sn":"K2","stat":0}})");
    rig.service.Push(R"({"msg":"MsgBroadcast","title":"OpenDocument","body":{"sn":"K2","sealSubject":"x","stat":0}})");
    rig.service.Push(R"({"msg":"Other","title":"UKeyPush","body":{"sn":"K2","sealSubject":"x","stat":0}})");
    rig.service.Push(KeyPush("K1", 0));
    // Of the five pushes only the last changes the list. K9 is not listed, the second push lacks
    // sealSubject, the third has another title and the fourth another msg. Since one push is
    // handled per Tick, this wait ends only once K1's pull is done.
    rig.TickUntil([&] { return client.Seals().Count() == 1; });
    EXPECT_EQ(rig.Listed(), std::vector<std::string>{"K2"});
    EXPECT_EQ(rig.host.log.back(), "removed K1");
    EXPECT_TRUE(rig.host.warnings.empty());
}

// A key whose PIN dialog was cancelled stays on offer for another dialog
// until its seal is unlocked, its key is pulled or the connection goes.
TEST(KeyPush, ACancelledKeyIsOfferedAgainUntilUnlockedPulledOrLost)
{
    Rig rig;
    rig.keyList = KeyList({{"K1", "cn=one"}, {"K2", "cn=two"}, {"K3", "cn=three"}});
    // Every dialog is cancelled, so all three keys stay on offer and none is listed.
    rig.host.pins = {{"K1", ""}, {"K2", ""}, {"K3", ""}};
    GatewayClient &client = rig.Client();
    client.Login();
    EXPECT_TRUE(rig.Listed().empty());
    EXPECT_EQ(rig.host.offered, (std::vector<std::string>{"K1", "K2", "K3"}));

    rig.host.pins["K2"] = "1234";
    client.UnlockAgain("K2");
    EXPECT_EQ(rig.Listed(), std::vector<std::string>{"K2"});
    EXPECT_STREQ(client.Seals().FindBySerial("K2")->info.subject, "cn=two") << "the announced subject";
    EXPECT_EQ(rig.host.offered, (std::vector<std::string>{"K1", "K3"}));

    const size_t dialogs = rig.host.log.size();
    client.UnlockAgain("K2");
    client.UnlockAgain("K9");
    EXPECT_EQ(rig.host.log.size(), dialogs) << "only keys on offer are asked for";

    rig.service.Push(KeyPush("K1", 0));
    rig.TickUntil([&] { return rig.host.offered.size() == 1; });
    EXPECT_EQ(rig.host.offered, std::vector<std::string>{"K3"});

    rig.service.Kill();
    // Once past the first five seconds, the lost connection is noticed, and losing it empties the
    // offer.
    rig.now = 10000;
    rig.TickUntil([&] { return !client.Session().Connected(); });
    EXPECT_TRUE(rig.host.offered.empty());
}

TEST(KeyPush, SerialsFromTheNetworkNameFilesInsideThePrivateFolder)
{
    Rig rig;
    // A serial with path separators, dots and a space must still give a picture file directly
    // inside seals.
    const std::string serial = "../../etc/x y";
    rig.keyList = KeyList({{serial.c_str(), "cn=odd"}});
    rig.host.pins = {{serial, "1234"}};
    rig.Client().Login();
    const SealListItem *item = rig.Client().Seals().FindBySerial(serial);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->picturePath.parent_path(), rig.dir.path() / "seals");
    EXPECT_EQ(item->picturePath.filename().string().find('/'), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(item->picturePath));
}

TEST(SealList, SeventeenthKeyIsRefusedWithAMessage)
{
    Rig rig;
    GatewayClient &client = rig.Client();
    client.Login();
    rig.host.warnings.clear();
    // Adds a seal with a three-byte picture straight through AddSeal, without going through the
    // service.
    auto add = [&](const std::string &serial) {
        auto item = std::make_shared<SealListItem>();
        qel::wire::copy_to_field(item->info.sn, serial);
        item->picture = {1, 2, 3};
        return client.AddSeal(item);
    };
    for (int k = 1; k <= 16; ++k)
        ASSERT_TRUE(add("K" + std::to_string(k)));
    // A key keeps its slot for the window's life: pulled and plugged again
    // it comes back, while a seventeenth serial does not get in.
    client.RemoveSeal("K3");
    // At most 16 serials are allowed. K3's slot survives its removal, while K17 gets a warning
    // naming it and no picture file.
    EXPECT_TRUE(add("K3"));
    EXPECT_FALSE(add("K17"));
    EXPECT_EQ(client.Seals().Count(), 16u);
    ASSERT_EQ(rig.host.warnings.size(), 1u);
    EXPECT_NE(rig.host.warnings[0].find("K17"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "seals" / "K17.png"));

    // Listed already, or no icon from the picture: left out without a word.
    EXPECT_FALSE(add("K5"));
    client.RemoveSeal("K5");
    // A picture the client cannot make an icon from is refused, like a serial already listed,
    // without a warning, so the warning count stays at 1.
    auto broken = std::make_shared<SealListItem>();
    qel::wire::copy_to_field(broken->info.sn, "K5");
    const std::string bad = "no picture";
    broken->picture.assign(bad.begin(), bad.end());
    EXPECT_FALSE(client.AddSeal(broken));
    EXPECT_EQ(rig.host.warnings.size(), 1u);
}

TEST(ConnectionWatch, ALostServiceIsReportedOnceAndEmptiesTheList)
{
    Rig rig;
    rig.keyList = KeyList({{"K1", "cn=one"}});
    rig.host.pins = {{"K1", "1234"}};
    GatewayClient &client = rig.Client();
    client.Login();
    ASSERT_EQ(client.Seals().Count(), 1u);

    rig.service.Kill();
    rig.now = 5000; // not yet more than 5 s since the window started
    client.Tick();
    EXPECT_TRUE(rig.host.warnings.empty());
    // Five more seconds of ticks pass the start margin. The loss is warned about once, the list is
    // cleared and the host is told.
    for (int tick = 0; tick < 5; ++tick) {
        rig.now += 1000;
        client.Tick();
    }
    EXPECT_EQ(rig.host.warnings,
              std::vector<std::string>{"警告|服务器连接中断......\n签验网关恢复后，请点击“我的”重新登录。"});
    EXPECT_EQ(client.Seals().Count(), 0u);
    EXPECT_EQ(rig.host.log.back(), "cleared");
    EXPECT_FALSE(client.Session().Connected());

    // A second message only after the next login and loss.
    client.Login();
    ASSERT_TRUE(client.Session().Connected());
    rig.service.Kill();
    // After a new login and a second loss, ticks three seconds apart give exactly one more
    // warning.
    for (int tick = 0; tick < 5; ++tick) {
        rig.now += 3000;
        client.Tick();
    }
    EXPECT_EQ(rig.host.warnings.size(), 2u);
}

TEST(ConnectionWatch, StaysQuietUntilTheFirstLoginRan)
{
    Rig rig;
    GatewayClient &client = rig.Client();
    // Without a login, even 60 seconds of silence stay quiet.
    rig.now = 60000;
    client.Tick();
    EXPECT_TRUE(rig.host.warnings.empty());
}

TEST(JobPush, IsQueuedSoAPendingRequestIsNotHeldUp)
{
    Rig rig;
    GatewayClient &client = rig.Client();
    client.Login();
    const std::string job = R"({"req":"ws_SignProEx","ctx":"page \"7\"","openURL":"http://127.0.0.1/a.pdf","page":3})";
    // The service pushes the job while the window thread waits for a reply.
    rig.service.handlers["ws_SignOnHash"] = [&](const cJSON &) {
        rig.service.Push(R"({"msg":"MsgBroadcast","title":"SignProEx","body":)" + job + "}");
        return std::string(R"({"code":1,"signature":"AAAA","signatureLen":3})");
    };
    int woken = 0;
    client.Session().SetJobArrived([&] { ++woken; });
    qel::wire::Json request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "req", "ws_SignOnHash");
    const auto start = steady_clock::now();
    qel::wire::Json reply = client.Session().Request(*request, 8000);
    EXPECT_LT(steady_clock::now() - start, seconds(2));
    ASSERT_TRUE(reply);
    EXPECT_EQ(qel::wire::get_int(reply.get(), "code"), 1);
    EXPECT_EQ(woken, 1);

    // The job reaches the runner as it was pushed, and nothing is written.
    std::vector<std::pair<SigningJob, GatewayClient::JobArrival>> ran;
    client.SetJobRunner([&](SigningJob job, GatewayClient::JobArrival arrival) { ran.emplace_back(job, arrival); });
    // RunPushedJobs hands the job over with its ctx quotes intact and the pushed arrival, and
    // writes nothing into the private folder. It also empties the queue, so a second run finds
    // nothing.
    client.RunPushedJobs();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].first.ctx, "page \"7\"");
    EXPECT_EQ(ran[0].first.openUrl, "http://127.0.0.1/a.pdf");
    EXPECT_EQ(ran[0].first.page, 3);
    EXPECT_EQ(ran[0].second, GatewayClient::JobArrival::pushed);
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir.path()));
    client.RunPushedJobs();
    EXPECT_EQ(ran.size(), 1u);
}

// A client started for a job shows the service its job file's token when it
// subscribes, so that the service pushes it later jobs; then runs the job.
TEST(JobPush, TheCommandLinesJobTokenGoesWithTheSubscription)
{
    // With a token, the subscription carries jobToken; without one, the key is absent rather than
    // empty. Startup then runs the command-line job once, with the commandLine arrival.
    for (const bool withToken : {true, false}) {
        SCOPED_TRACE(withToken);
        Rig rig;
        const std::filesystem::path file = rig.dir.path() / "job.json";
        std::ofstream(file) << (withToken ? R"({"ctx":"c","openURL":"http://h/a.pdf","jobToken":"0123abcd"})"
                                          : R"({"ctx":"c","openURL":"http://h/a.pdf"})");
        rig.settings.jobFile = file.string();
        GatewayClient &client = rig.Client();
        std::vector<GatewayClient::JobArrival> ran;
        client.SetJobRunner([&](SigningJob job, GatewayClient::JobArrival arrival) {
            EXPECT_EQ(job.ctx, "c");
            ran.push_back(arrival);
        });
        client.Startup();
        const auto subscriptions = rig.service.RequestsOf("ws_MsgBroadcastPush");
        ASSERT_EQ(subscriptions.size(), 1u);
        EXPECT_EQ(qel::wire::get_text(subscriptions[0].get(), "jobToken"), withToken ? "0123abcd" : "");
        EXPECT_EQ(cJSON_HasObjectItem(subscriptions[0].get(), "jobToken"), withToken);
        EXPECT_EQ(ran, std::vector<GatewayClient::JobArrival>{GatewayClient::JobArrival::commandLine});
    }
}

TEST(Reports, AreJsonObjectsWhateverTheJobContextHolds)
{
    Rig rig;
    GatewayClient &client = rig.Client();
    // SendReport returns 0 and sends nothing while disconnected.
    EXPECT_EQ(client.SendReport("OpenDocument", {{"pageCnt", 3}}), 0); // not connected: nothing sent
    EXPECT_TRUE(rig.service.Requests().empty());

    client.Login();
    // ctx holds quotes, a backslash, a newline, braces and a tab, yet the body must still be a
    // JSON object with ctx as a plain string.
    const std::string ctx = "a \"quoted\" \\ back\nslash }\t{";
    client.SetJobContext(ctx);
    EXPECT_EQ(client.SendReport("OpenDocument", {{"pageCnt", 3}}), 1);
    // Shutdown sends a CloseClient report, closes the connection and clears the seal list.
    client.Shutdown();
    EXPECT_FALSE(client.Session().Connected());
    EXPECT_EQ(rig.host.log.back(), "cleared");

    const auto reports = rig.service.RequestsOf("ws_MsgBroadcast");
    ASSERT_EQ(reports.size(), 2u);
    const struct {
        const char *title;
        std::string body;
    } expected[] = {
        {"OpenDocument", R"({"ctx":"a \"quoted\" \\ back\nslash }\t{","client_ip":"192.0.2.7","pageCnt":3})"},
        {"CloseClient", R"({"ctx":"a \"quoted\" \\ back\nslash }\t{","client_ip":"192.0.2.7"})"},
    };
    for (size_t k = 0; k < 2; ++k) {
        const cJSON *report = reports[k].get();
        EXPECT_EQ(qel::wire::get_text(report, "title"), expected[k].title);
        const cJSON *body = cJSON_GetObjectItemCaseSensitive(report, "body");
        ASSERT_TRUE(cJSON_IsObject(body));
        EXPECT_EQ(qel::wire::get_text(body, "ctx"), ctx);
        // The printed body has ctx first, then client_ip, then the report's own fields.
        EXPECT_EQ(PrintJson(body), expected[k].body);
    }
}

TEST(LocalAddress, SkipsLoopbackVirtualAndAddresslessAdapters)
{
    const std::vector<unsigned char> mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    struct Case {
        const char *what;
        std::vector<NetworkAdapter> adapters;
        LocalAddress expected;
    } cases[] = {
        {"loopback first",
         {{"lo", true, false, "127.0.0.1", {0, 0, 0, 0, 0, 0}}, {"eth0", false, false, "192.168.1.9", mac}},
         {true, "192.168.1.9", "00-1A-2B-3C-4D-5E"}},
        {"virtual before physical",
         {{"docker0", false, true, "172.17.0.1", mac}, {"enp3s0", false, false, "10.0.0.2", mac}},
         {true, "10.0.0.2", "00-1A-2B-3C-4D-5E"}},
        {"only virtual", {{"veth0", false, true, "172.17.0.2", mac}}, {false, "", ""}},
        {"first without address",
         {{"eth0", false, false, "0.0.0.0", mac}, {"wlan0", false, false, "10.1.1.1", {1, 2, 3}}},
         {true, "10.1.1.1", ""}},
        {"none with an address", {{"eth0", false, false, "0.0.0.0", mac}}, {false, "0.0.0.0", "00-1A-2B-3C-4D-5E"}},
        {"no adapters", {}, {false, "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LocalAddress chosen = ChooseLocalAddress(c.adapters);
        EXPECT_EQ(chosen.found, c.expected.found);
        EXPECT_EQ(chosen.ip, c.expected.ip);
        EXPECT_EQ(chosen.mac, c.expected.mac);
    }
    // The machine's own list names loopback as such and never picks it.
    for (const NetworkAdapter &adapter : ListNetworkAdapters()) {
        if (adapter.name == "lo") {
            EXPECT_TRUE(adapter.loopback);
        }
    }
    EXPECT_NE(GetLocalAddress().ip, "127.0.0.1");
}
