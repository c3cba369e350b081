// The seal tool's window as the program makes it, on software keys and
// offscreen, for the window tests: PIN dialogs typed into, the update
// check's answers counted, files chosen by the test.
#pragma once

#include "desktop/logic/app/AppIdentity.h"
#include "desktop/sealtool/LocalSealKeys.h"
#include "desktop/sealtool/SealToolFrame.h"
#include "desktop/logic/settings/SettingsKey.h"
#include "SoftKeys.h"
#include "tests/support/temp_dir.h"

#include "tests/desktop/ui/QtTestSupport.h"
#include "tests/desktop/ui/SealPaneSupport.h"
#include "tests/desktop/ui/ViewFixture.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>

namespace qel::desktop::test {

using qel::test::TempDir;
using ui::MainWindow;
using ui::SealToolFrame;
using ui::ShellTimings;

// Types the PINs into the PIN dialog one after the other, pressing OK after
// each (a wrong one keeps the dialog open); an empty list cancels.
inline std::function<void(QWidget *)> TypePins(std::vector<std::string> pins, QString *caption = nullptr)
{
    return [pins, caption](QWidget *dialog) {
        EXPECT_EQ(dialog->objectName(), "PinDialog");
        if (caption)
            *caption = dialog->windowTitle();
        auto *pinDialog = static_cast<QDialog *>(dialog);
        if (pins.empty())
            pinDialog->reject();
        for (const std::string &pin : pins) {
            EXPECT_TRUE(dialog->isVisible()) << "open before " << pin;
            dialog->findChild<QLineEdit *>("Pin")->setText(QString::fromStdString(pin));
            pinDialog->accept();
        }
    };
}

// The update check's answers, counted.
struct CountingSource : UpdateSource {
    std::optional<UpdateDescription> Query(const std::string &) override
    {
        ++queries;
        return reply;
    }
    std::optional<UpdateDescription> reply;
    int queries = 0;
};

struct RecordingPrompts : UpdatePrompts {
    bool AskDownload(const std::string &version) override
    {
        said.push_back("ask " + version);
        return false;
    }
    void TellBusy() override { said.push_back("busy"); }
    void TellNewest() override { said.push_back("newest"); }
    void OpenPage(const std::string &address) override { said.push_back("open " + address); }
    std::vector<std::string> said;
};

// The seal tool's window as the program makes it, over software keys; the
// timers run only when a test asks for them, the update clock is the test's.
struct SealTool {
    explicit SealTool(ShellTimings timings = {600000, 600000, 0, 10}) : window(identity, prompter, timings) {}

    // A plugged key whose seal has the name and a picture of it, the seal as
    // wide as the picture at 600 dpi (240 pixels: 10 mm).
    std::string Provision(const std::string &serial, const QString &name, kit::KeySetup setup = {},
                          int picture_size = 240)
    {
        if (!setup.seal) {
            kit::SealSpec seal = keys.world.DefaultSealSpec();
            seal.name = name.toStdString();
            seal.pictureData = SealPng(name, picture_size);
            const auto millimetres = static_cast<unsigned char>(picture_size * 254 / 6000);
            seal.width = seal.height = {millimetres};
            setup.seal = keys.world.Seal(seal);
        }
        return keys.Provision(serial, setup);
    }

    QStringList Listed() const { return ListedNames(*window.SealPane()); }

    LocalSealClient &Client() { return frame.Seals().Client(); }

    // Ticks of the key timer until every key event the seal library has
    // reported is handled.
    void Drain()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                if (!keys.session.Pending())
                    return true;
                Client().Tick();
                return false;
            },
            10000))
            << "key events left unhandled";
    }
    // Plugs the key in or pulls it out, then handles the event the seal
    // library reports for it.
    void Plug(const std::string &device)
    {
        keys.store.Plug(device);
        DrainKeyEvent();
    }
    void Pull(const std::string &device)
    {
        keys.store.Pull(device);
        DrainKeyEvent();
    }
    void DrainKeyEvent()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return keys.session.Pending(); }, 10000)) << "no key event came";
        Drain();
    }

    TempDir dir;
    SoftKeys keys;
    AppIdentity identity = SealToolIdentity();
    ScriptedPrompter prompter;
    LocalSealKeys localKeys;
    CoreSealImaging imaging;
    CountingSource source;
    RecordingPrompts updatePrompts;
    uint64_t now = 1000;
    UpdateCheck updates{"1.0.0.0", [] { return std::string("https://updates.example/v.json"); }, source, updatePrompts,
                        [this] { return now; }};
    ScriptedFiles files;
    MainWindow window;
    SealToolFrame frame{{window, keys.session, localKeys, imaging, TempFolder(dir.path()), &updates,
                         dir.file("qelSignTool.cfg")},
                        files};
};

} // namespace qel::desktop::test
