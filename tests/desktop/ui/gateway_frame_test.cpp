// The main window over a scripted document service: login, the seals of the
// keys in the seal pane, key pushes through the window's timer, the
// connection watch, and what the window looks like with seals listed.
#include "AppIdentity.h"
#include "GatewayFrame.h"
#include "SettingsKey.h"
#include "temp_dir.h"

#include "../ServiceScripts.h"
#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStatusBar>
#include <QTest>

using namespace desktop;
using namespace desktop::ui;
using namespace desktop::test;
using qel::test::TempDir;

namespace {

// A seal picture as the key holds it: a red ring with the seal's name on
// white, as PNG.
std::vector<unsigned char> SealPng(const QString &name)
{
    QImage picture(240, 240, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xE0, 0x10, 0x10), 12));
    p.drawEllipse(QRectF(14, 14, 212, 212));
    QFont font = p.font();
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(20, 90, 200, 60), Qt::AlignCenter, name);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// Clicks the dialog's OK after typing the PIN, or cancels it.
std::function<void(QWidget *)> TypePin(const char *pin)
{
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

// The window of the gateway client over a scripted service whose keys
// unlock with "1234"; its timers tick fast and its clock is the test's.
struct Client {
    explicit Client(bool job_mode = true)
    {
        settings.jobMode = job_mode;
        settings.gatewayUser = "admin";
        settings.gatewayPassword.Assign("secret");
        ScriptGateway(service, &keyList, [](const std::string &serial) {
            const QString name = serial == "K1" ? "合同专用章" : serial == "K2" ? "财务专用章" : "公章";
            return ScriptedSeal{name.toStdString(), SealPng(name)};
        });
    }

    void Login() { window.Commands().Trigger(32792); }
    QStringList Listed() const
    {
        QStringList names;
        for (int row = 0; row < window.SealPane()->List()->count(); ++row)
            names << window.SealPane()->List()->item(row)->text();
        return names;
    }

    TempDir dir;
    AppIdentity identity = GatewayClientIdentity();
    SecretStore secrets{SecretStore::DefaultKeyFile()};
    ClientSettingsStore store{SettingsKey(identity.clientKey), secrets};
    ClientSettings settings;
    ScriptedPrompter prompter;
    FakeService service;
    CoreSealImaging imaging;
    std::string keyList = KeyList({{"K1", "cn=合同"}, {"K2", "cn=财务"}});
    int64_t now = 0;
    MainWindow window{identity, settings, store, prompter, ShellTimings{600000, 10, 0, 10}};
    GatewayFrame frame{{window, nullptr, service, imaging, TempFolder(dir.path()), [this] { return now; }}};
};

} // namespace

TEST(GatewayFrame, LoginListsTheSealsWhosePinWasGiven)
{
    Client client;
    ModalScript pins({TypePin("1234"), TypePin("")});
    client.Login();
    EXPECT_EQ(pins.Left(), 0u);
    EXPECT_EQ(client.Listed(), QStringList{"合同专用章"});
    const auto seal = client.window.SealPane()->SealAt(0);
    ASSERT_TRUE(seal);
    EXPECT_STREQ(seal->info.subject, "cn=合同");
    EXPECT_EQ(seal->icon.width, 96);
    EXPECT_TRUE(client.prompter.asked.empty());
    EXPECT_EQ(client.service.RequestsOf("ws_MsgBroadcastPush").size(), 1u);

    // Logged in, "我的" shows and hides the seal pane, checked while shown.
    client.window.show();
    QAction *mine = client.window.Commands().Action(32792);
    client.window.Commands().Refresh();
    EXPECT_TRUE(mine->isChecked());
    client.Login();
    EXPECT_FALSE(client.window.SealPane()->isVisible());
    client.window.Commands().Refresh();
    EXPECT_FALSE(mine->isChecked());
    EXPECT_EQ(client.service.Connections(), 1);
}

TEST(GatewayFrame, TheLoginDialogConnectsAndAFailureSaysWhy)
{
    Client client(false);
    client.settings.gatewayPort = 70000;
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
    EXPECT_TRUE(client.frame.Client().Session().Connected());
}

TEST(GatewayFrame, PluggedKeysAskForTheirPinAndPulledKeysLeave)
{
    Client client;
    client.keyList = KeyList({});
    client.Login();
    client.prompter.asked.clear();

    ModalScript pins({[&](QWidget *dialog) {
        // The progress element runs while the PIN is asked for.
        EXPECT_GE(client.window.ProgressPosition(), 0);
        TypePin("1234")(dialog);
    }});
    client.service.Push(KeyPush("K2", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Listed() == QStringList{"财务专用章"}; }, 5000));
    EXPECT_EQ(client.window.ProgressPosition(), -1);
    EXPECT_STREQ(client.window.SealPane()->SealAt(0)->info.subject, "cn=pushed K2");

    client.service.Push(KeyPush("K9", 0));
    client.service.Push(KeyPush("K2", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Listed().isEmpty(); }, 5000));
    EXPECT_TRUE(client.prompter.asked.empty());
}

TEST(GatewayFrame, ALostServiceIsToldOnceAndEmptiesThePane)
{
    Client client;
    ModalScript pins({TypePin("1234"), TypePin("1234")});
    client.Login();
    ASSERT_EQ(client.Listed().size(), 2);

    client.service.Kill();
    client.now = 5001;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.prompter.asked.empty(); }, 5000));
    QTest::qWait(100); // further ticks say nothing more
    ASSERT_EQ(client.prompter.asked.size(), 1u);
    EXPECT_EQ(client.prompter.asked[0].caption, "警告");
    EXPECT_EQ(client.prompter.asked[0].icon, Prompter::Icon::warning);
    EXPECT_EQ(client.prompter.LastText(), "服务器连接中断......");
    EXPECT_TRUE(client.Listed().isEmpty());
    EXPECT_FALSE(client.frame.Client().Session().Connected());
}

TEST(GatewayFrame, ScreenshotWithTheSealsOfTheKeys)
{
    Client client;
    client.keyList = KeyList({{"K1", "cn=合同"}, {"K2", "cn=财务"}, {"K3", "cn=公章"}});
    ModalScript pins({TypePin("1234"), TypePin("1234"), TypePin("1234")});
    client.Login();
    ASSERT_EQ(client.Listed(), (QStringList{"公章", "财务专用章", "合同专用章"}));
    client.window.resize(1280, 800);
    client.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&client.window));
    client.window.ShowProgress(true);
    QTest::qWait(50);

    const QImage shot = client.window.grab().toImage();
    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(folder + "/gateway-seals.png"));
    // The seal icons are drawn from the pictures with white made
    // transparent: their red shows in the seal pane.
    const QImage pane = client.window.SealPane()->grab().toImage();
    int red = 0;
    for (int y = 0; y < pane.height(); ++y)
        for (int x = 0; x < pane.width(); ++x) {
            const QRgb pixel = pane.pixel(x, y);
            red += qRed(pixel) > 180 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
        }
    EXPECT_GT(red, 300);
    client.window.ShowProgress(false);
}
