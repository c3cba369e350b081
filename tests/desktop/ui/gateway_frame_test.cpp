// The main window over a scripted document service: login, the seals of the
// keys in the seal pane, key pushes through the window's timer, the
// connection watch, and what the window looks like with seals listed.
#include "GatewayClientRig.h"
#include "desktop/ui/dialogs/ColorButton.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using namespace qel::desktop::test;

namespace {

// Clicks the dialog's OK after typing the PIN, or cancels it.
std::function<void(QWidget *)> TypePin(const char *pin)
{
    // The handler for the next modal dialog: it types the PIN and accepts, or rejects the dialog
    // when the PIN is an empty string.
    return [pin](QWidget *dialog) {
        EXPECT_EQ(dialog->objectName(), "PinDialog");
        if (!*pin) {
            static_cast<QDialog *>(dialog)->reject();
            return;
        }
        dialog->findChild<QLineEdit *>("Pin")->setText(pin);
        static_cast<QDialog *>(dialog)->accept();
    };
}

} // namespace

TEST(GatewayFrame, LoginListsTheSealsWhosePinWasGiven)
{
    GatewayClientRig client;
    // The first key's PIN is given and the second key's dialog is cancelled, so exactly one seal
    // is listed; Left() of 0 shows both handlers ran.
    ModalScript pins({TypePin("1234"), TypePin("")});
    client.Login();
    EXPECT_EQ(pins.Left(), 0u);
    EXPECT_EQ(client.Listed(), QStringList{"合同专用章"});
    const auto seal = client.window.SealPane()->SealAt(0);
    ASSERT_TRUE(seal);
    EXPECT_STREQ(seal->info.subject, "cn=合同");
    EXPECT_EQ(seal->icon.width, 96);
    // A login that succeeds shows no message box, and exactly one request subscribes to pushes.
    EXPECT_TRUE(client.prompter.asked.empty());
    EXPECT_EQ(client.service.RequestsOf("ws_MsgBroadcastPush").size(), 1u);

    // Logged in, "我的" shows and hides the seal pane, checked while shown.
    client.window.show();
    QAction *mine = client.window.Commands().Action(ID_VIEW_ESEAL);
    client.window.Commands().Refresh();
    EXPECT_TRUE(mine->isChecked());
    // A second Login while logged in only hides the seal pane: the connection count stays at 1.
    client.Login();
    EXPECT_FALSE(client.window.SealPane()->isVisible());
    client.window.Commands().Refresh();
    EXPECT_FALSE(mine->isChecked());
    EXPECT_EQ(client.service.Connections(), 1);
}

TEST(GatewayFrame, TheLoginDialogConnectsAndAFailureSaysWhy)
{
    GatewayClientRig client(false);
    // The setting is above the largest TCP port (65535), and the address below still shows port
    // 4464.
    client.settings.gatewayPort = 70000;
    // An empty key list gives the warning that no seal was found, while the session stays
    // connected.
    client.keyList = KeyList({});
    ModalScript dialogs({[](QWidget *dialog) {
        EXPECT_EQ(dialog->objectName(), "LoginDialog");
        dialog->findChild<QLineEdit *>("Password")->setText("secret");
        static_cast<QDialog *>(dialog)->accept();
    }});
    client.Login();
    ASSERT_EQ(client.service.urls.size(), 1u);
    EXPECT_EQ(client.service.urls[0], "ws://127.0.0.1:4464/websocket");
    ASSERT_EQ(client.prompter.asked.size(), 1u);
    EXPECT_EQ(client.prompter.asked[0].caption, "警告");
    EXPECT_EQ(client.prompter.LastText(), "未能在此设备中找到电子印章！");
    EXPECT_TRUE(client.frame.Gateway().Client().Session().Connected());
}

TEST(GatewayFrame, PluggedKeysAskForTheirPinAndPulledKeysLeave)
{
    GatewayClientRig client;
    client.keyList = KeyList({});
    client.Login();
    client.prompter.asked.clear();

    // The PIN dialog of the plugged key checks that the progress element runs while it is open;
    // once the seal is listed the position is back to -1.
    ModalScript pins({[&](QWidget *dialog) {
        // The progress element runs while the PIN is asked for.
        EXPECT_GE(client.window.ProgressPosition(), 0);
        TypePin("1234")(dialog);
    }});
    client.service.Push(KeyPush("K2", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Listed() == QStringList{"财务专用章"}; }, 5000));
    EXPECT_EQ(client.window.ProgressPosition(), -1);
    EXPECT_STREQ(client.window.SealPane()->SealAt(0)->info.subject, "cn=pushed K2");

    // Pulling K9, which was never listed, changes nothing and asks nothing; pulling K2 empties the
    // pane.
    client.service.Push(KeyPush("K9", 0));
    client.service.Push(KeyPush("K2", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Listed().isEmpty(); }, 5000));
    EXPECT_TRUE(client.prompter.asked.empty());
}

TEST(GatewayFrame, ALostServiceIsToldOnceAndEmptiesThePane)
{
    GatewayClientRig client;
    ModalScript pins({TypePin("1234"), TypePin("1234")});
    client.Login();
    ASSERT_EQ(client.Listed().size(), 2);

    client.service.Kill();
    // Moving the rig's time forward lets the window's timer see the lost connection on its next
    // tick.
    client.now = 5001;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.prompter.asked.empty(); }, 5000));
    // Gives later timer ticks time to add messages, so a size of 1 shows the loss is told only
    // once.
    QTest::qWait(100); // further ticks say nothing more
    ASSERT_EQ(client.prompter.asked.size(), 1u);
    EXPECT_EQ(client.prompter.asked[0].caption, "警告");
    EXPECT_EQ(client.prompter.asked[0].icon, Prompter::Icon::warning);
    EXPECT_EQ(client.prompter.LastText(), "服务器连接中断......\n签验网关恢复后，请点击“我的”重新登录。");
    EXPECT_TRUE(client.Listed().isEmpty());
    EXPECT_FALSE(client.frame.Gateway().Client().Session().Connected());
}

namespace {

struct PaintCounter : QObject {
    // Atomic because the count is read on the service's thread inside the slow handler while the
    // window's thread adds to it.
    std::atomic<int> paints{0};
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 for a paint and 0 otherwise; returning false lets every event go
        // on to the window.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Makes the service take its time over one command; records the thread that
// asked and, through during, what the test looks at while the reply waits.
void AnswerSlowly(FakeService &service, const std::string &req, std::function<void()> during, std::thread::id &asker)
{
    // The original handler is copied before it is replaced, so the wrapper calls that copy and not
    // itself.
    auto answer = service.handlers[req];
    // asker is captured by reference and must outlive every call of the handler.
    service.handlers[req] = [answer, during, &asker](const cJSON &request) {
        asker = std::this_thread::get_id();
        during();
        return answer(request);
    };
}

} // namespace

// The login and the reports wait for the service off the window's thread:
// the window paints meanwhile, and a key plugged during a report is taken up
// only once the report has its reply.
TEST(GatewayFrame, TheWindowPaintsWhileTheServiceTakesItsTime)
{
    GatewayClientRig client;
    client.keyList = KeyList({});
    client.window.resize(800, 600);
    client.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&client.window));
    PaintCounter counter;
    client.window.installEventFilter(&counter);
    QTimer repaint;
    // Asks for a repaint every 10 ms, so paints are counted only while the window's thread is free
    // to run its event loop.
    QObject::connect(&repaint, &QTimer::timeout, &client.window, [&] { client.window.update(); });
    repaint.start(10);

    std::thread::id asker;
    int paintsWhileWaiting = 0;
    // Sleeps 600 ms inside the service's handler; paints counted in that time show that the window
    // did not block on the reply.
    const auto waitAndCount = [&] {
        const int before = counter.paints;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        paintsWhileWaiting = counter.paints - before;
    };
    AnswerSlowly(client.service, "ws_Register", waitAndCount, asker);
    client.Login();
    EXPECT_TRUE(client.frame.Gateway().Client().Session().Connected());
    EXPECT_NE(asker, std::this_thread::get_id());
    EXPECT_GT(paintsWhileWaiting, 0) << "the window did not paint during the login";

    ModalScript pins({TypePin("1234")});
    size_t requestsWhileWaiting = 0;
    AnswerSlowly(
        client.service, "ws_MsgBroadcast",
        [&] {
            // The key is plugged while the reply is held back; no request may reach the service
            // until the report ends.
            client.service.Push(KeyPush("K2", 1));
            const size_t before = client.service.Requests().size();
            waitAndCount();
            requestsWhileWaiting = client.service.Requests().size() - before;
        },
        asker);
    EXPECT_EQ(client.frame.Gateway().Client().SendReport("OpenDocument"), 1);
    EXPECT_NE(asker, std::this_thread::get_id());
    EXPECT_GT(paintsWhileWaiting, 0) << "the window did not paint during the report";
    EXPECT_EQ(requestsWhileWaiting, 0u) << "the plugged key was taken up in the middle of the report";
    // Once the report has its reply, the plugged key is taken up and its seal listed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.Listed() == QStringList{"财务专用章"}; }, 5000));
}

TEST(GatewayFrame, TheSetupCommandKeepsTheTimestampColour)
{
    GatewayClientRig client(true, true);
    WhenModalShows([](QWidget *dialog) {
        // The dialog's colour button is set to red; accepting must store it both in the settings
        // and as "255,0,0" under the key "clrSignTS".
        dialog->findChild<ColorButton *>("TimestampColor")->SetColor(QColor(255, 0, 0));
        static_cast<QDialog *>(dialog)->accept();
    });
    client.window.Commands().Trigger(IDC_SETUP);
    EXPECT_EQ(client.settings.timestampColor, (Rgb{255, 0, 0}));
    EXPECT_EQ(*SettingsKey(client.identity.clientKey).Read("clrSignTS"), "255,0,0");
}

TEST(GatewayFrame, ScreenshotWithTheSealsOfTheKeys)
{
    GatewayClientRig client;
    client.keyList = KeyList({{"K1", "cn=合同"}, {"K2", "cn=财务"}, {"K3", "cn=公章"}});
    ModalScript pins({TypePin("1234"), TypePin("1234"), TypePin("1234")});
    client.Login();
    // The seals are listed in the reverse of the key list's order.
    ASSERT_EQ(client.Listed(), (QStringList{"公章", "财务专用章", "合同专用章"}));
    client.window.resize(1280, 800);
    client.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&client.window));
    client.window.ShowProgress(true);
    // Waits until the seal pane shows more than 300 red pixels, that is until the seal icons have
    // been painted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return RedPixels(*client.window.SealPane()) > 300; }, 5000));

    const QImage shot = client.window.grab().toImage();
    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(folder + "/gateway-seals.png"));
    EXPECT_GT(RedPixels(*client.window.SealPane()), 300) << "the seal icons show their red";
    client.window.ShowProgress(false);
}
