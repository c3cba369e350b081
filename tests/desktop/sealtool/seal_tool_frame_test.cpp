// The seal tool's window on software keys, offscreen: a plugged key asks for
// its PIN through the window's timers, seals come and go with their keys,
// keys that cannot serve are reported, PINs are changed, the about box
// checks for updates, closing asks first; and what the window looks like.
#include "SealToolRig.h"
#include "seal/interface/Tessra2.h"
#include "standins/softkey/store/KeyStore.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QComboBox>
#include <QListWidget>
#include <QToolButton>
#include <QTest>

#include <cstring>
#include <fstream>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using namespace qel::desktop::test;
using qel::test::TempDir;

namespace {

// A PIN that the provisioned keys refuse; each time it is typed it spends one of the key's tries,
// which the messages below count down.
constexpr const char *kWrongPin = "87654321";

TEST(SealToolFrame, APluggedKeyAsksForItsPinUntilTheRightOneListsTheSeal)
{
    // The start-up timer opens the seal library; the key timer ticks every
    // 100 ms as in the program.
    SealTool tool({10, LocalSealFrame::kKeyEventTickMs, 0, 10});
    // Provision plugs the key unless its setup says plugged = false, so the key timer finds it
    // without a Plug call.
    tool.Provision("K0001", "合同专用章");
    QString caption, serialLabel;
    int progress = -2;
    // The script answers the next modal dialog, the PIN dialog. Reading the progress position and
    // the labels inside it shows their state while the dialog is up. The value -2 means the dialog
    // never ran, as distinct from -1, which means no progress.
    ModalScript pins({[&](QWidget *dialog) {
        progress = tool.window.ProgressPosition();
        for (QLabel *label : dialog->findChildren<QLabel *>())
            serialLabel += label->text() + "|";
        TypePins({kWrongPin, qel::kit::kKeyPin}, &caption)(dialog);
    }});
    // The timers run only inside the event loop, so the test polls for the listed seal for up to
    // 10 s instead of checking once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.Listed() == QStringList{"合同专用章"}; }, 10000));
    // Left() counts the scripted dialogs not yet met. Zero means the PIN dialog appeared and was
    // answered.
    EXPECT_EQ(pins.Left(), 0u);
    EXPECT_EQ(caption, "发现新的UKey电子印章...");
    EXPECT_TRUE(serialLabel.contains("UKey设备序列号：|K0001|")) << serialLabel.toStdString();
    EXPECT_GE(progress, 0) << "the progress element runs while the PIN is asked for";
    // Once the dialog has closed, the progress element is stopped again at -1.
    EXPECT_EQ(tool.window.ProgressPosition(), -1);

    // Only the refused PIN leaves a message. The accepted one lists the seal without a prompt, so
    // exactly one entry is expected.
    ASSERT_EQ(tool.prompter.asked.size(), 1u) << "the wrong PIN";
    EXPECT_EQ(tool.prompter.asked[0].caption, "电子印章密码输入");
    // A fresh key starts with 10 tries, as the empty-PIN test reads from the store. One wrong PIN
    // leaves 9.
    EXPECT_EQ(tool.prompter.LastText(), "UKey密码未被接受！\r\n密码错误，还可尝试9次，请重新输入......");

    const auto seal = tool.window.SealPane()->SealAt(0);
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->icon.width, 96);
    EXPECT_TRUE(std::filesystem::exists(seal->picturePath));
    EXPECT_STREQ(seal->info.sn, "K0001");
    // 65 bytes is the length of an uncompressed 256-bit elliptic-curve public key: one prefix byte
    // and two 32-byte coordinates.
    EXPECT_EQ(seal->info.pkLen, 65);
    // The signing callbacks find the seal by its serial.
    char *subject = nullptr;
    int length = 0;
    const signer_params block = LocalSignerParams(tool.Client().Signer(), "K0001");
    // The callback returns 1 when it knows the serial and hands back a malloc'd subject with its
    // length. The subject is not zero-terminated, so it is built from the length and then released
    // with std::free.
    ASSERT_EQ(block.signer_subject(block.user_data, "K0001", &subject, &length), 1);
    EXPECT_EQ(std::string(subject, static_cast<size_t>(length)), std::string(seal->info.subject));
    std::free(subject);
}

// The PIN dialog shows the tries the key has left; each wrong PIN says them,
// the one before the last warns that the next locks the key, and the one
// that spends the last closes the dialog. A locked key gets no dialog again.
TEST(SealToolFrame, EveryWrongPinSaysTheTriesLeftAndALockedKeyGetsNoDialog)
{
    SealTool tool;
    qel::kit::KeySetup setup;
    // With only three tries, the dialog passes through its plain, last-try and locked states
    // within one test.
    setup.maxRetries = 3;
    tool.Provision("K0001", "合同专用章", setup);
    QStringList shown; // the tries the dialog showed before each PIN
    ModalScript pins({[&](QWidget *dialog) {
        for (int k = 0; k < 3; ++k) {
            // The label is looked up again on each round; when it is hidden, an empty string is
            // recorded in its place.
            const auto *tries = dialog->findChild<QLabel *>("TriesLeft");
            shown << (tries->isVisibleTo(dialog) ? tries->text() : QString());
            // The third round is the last try, so the screenshot captures the warning before the
            // PIN that locks the key.
            if (k == 2)
                SaveArtefact(dialog->grab().toImage(), "seal-tool-pin-last-try.png");
            TypePins({kWrongPin})(dialog);
        }
        EXPECT_FALSE(dialog->isVisible()) << "the dialog of a locked key closes";
    }});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    QStringList said;
    for (const auto &asked : tool.prompter.asked)
        said << asked.text;
    const QString lastTry = "再输错一次，UKey将被锁定。如不确定密码，请先联系UKey的发放单位";
    EXPECT_EQ(shown, QStringList({"还可尝试3次", "还可尝试2次", "仅剩最后1次尝试机会：" + lastTry + "。"}));
    EXPECT_EQ(said, QStringList({"UKey密码未被接受！\r\n密码错误，还可尝试2次，请重新输入......",
                                 "UKey密码未被接受！\r\n密码错误，只剩最后1次尝试机会：" + lastTry + "......",
                                 "UKey密码未被接受！\r\nUKey已被锁定，不能再输入密码，请联系管理员解锁UKey......"}));
    // A key that locks before it is unlocked lists no seal.
    EXPECT_TRUE(tool.Listed().isEmpty());

    // Offered again, the locked key is said to be locked, not asked for.
    tool.prompter.asked.clear();
    // An empty TypePins list would dismiss any dialog it met. If it stays unused (Left() == 1), no
    // PIN dialog was opened for the locked key.
    ModalScript none({TypePins({})});
    tool.Client().UnlockAgain("K0001");
    EXPECT_EQ(none.Left(), 1u) << "no PIN dialog";
    EXPECT_EQ(tool.prompter.LastText(), "UKey已被锁定，不能再输入密码，请联系管理员解锁UKey......");
}

// An empty PIN is refused in the dialog: the key is not asked and spends no
// try; the dialog stays for the PIN.
TEST(SealToolFrame, AnEmptyPinIsRefusedBeforeTheKeyIsAsked)
{
    SealTool tool;
    const std::string device = tool.Provision("K0001", "合同专用章");
    // Reads the key's remaining tries from the "retries" field of its PIN record in the soft-key
    // store, bypassing the window. It gives -1 if the field is missing.
    const auto triesLeft = [&] {
        int left = -1;
        qel::softkey::ForEachField(qel::softkey::KeyFolder(tool.keys.store.Folder(), device).Pin(),
                                   [&](std::string_view field, std::string_view value) {
                                       if (field == "retries")
                                           left = std::stoi(std::string(value));
                                   });
        return left;
    };
    ASSERT_EQ(triesLeft(), 10);
    QStringList said;
    int triesAfterEmpty = -1;
    ModalScript pins({[&](QWidget *dialog) {
        TypePins({""})(dialog);
        // The message and the try count are taken inside the dialog, before the right PIN is
        // typed. This shows the empty PIN was refused while the dialog was still open and before
        // the key was asked.
        said = {tool.prompter.asked.empty() ? QString() : tool.prompter.LastText()};
        triesAfterEmpty = triesLeft();
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays";
        TypePins({qel::kit::kKeyPin})(dialog);
    }});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    EXPECT_EQ(said, QStringList{"请输入电子印章的密码！"});
    EXPECT_EQ(triesAfterEmpty, 10) << "no try spent";
    EXPECT_EQ(tool.Listed(), QStringList{"合同专用章"});
}

TEST(SealToolFrame, SealsComeAndGoWithTheirKeys)
{
    SealTool tool;
    const std::string first = tool.Provision("K0001", "合同专用章");
    qel::kit::KeySetup later;
    later.plugged = false;
    // The second key is provisioned but not plugged, so only K0001 asks for its PIN when the seals
    // are first requested.
    const std::string cancelled = tool.Provision("K0002", "财务专用章", later);

    // The first script unlocks K0001. The second answers the dialog that re-reporting K0001 brings
    // up. The third, with no PIN, dismisses K0002's dialog.
    ModalScript pins({TypePins({qel::kit::kKeyPin}), TypePins({qel::kit::kKeyPin}), TypePins({})});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    ASSERT_EQ(tool.Listed(), QStringList{"合同专用章"});

    // The same serial reported again, its PIN given again: still one item.
    const auto listed = tool.window.SealPane()->SealAt(0);
    // The record is zero-initialised, so copying the five serial characters without a terminator
    // still leaves a terminated string. Its validity dates are copied from the listed seal so the
    // certificate looks current.
    CertInfo again{};
    std::memcpy(again.keySerial, "K0001", 5);
    std::strcpy(again.notBefore, listed->info.begintime);
    std::strcpy(again.notAfter, listed->info.endtime);
    tool.Client().OnKeySealEvent(again);
    // One script left means the re-reported serial consumed exactly one PIN dialog.
    EXPECT_EQ(pins.Left(), 1u);
    EXPECT_EQ(tool.Listed(), QStringList{"合同专用章"}) << "one item for the serial";
    EXPECT_TRUE(tool.prompter.asked.empty());

    // Plugging the key in the store alone does nothing until the client's Tick sees the event, so
    // the test ticks until K0002's dismissing script is used.
    tool.keys.store.Plug(cancelled);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tool.Client().Tick();
            return pins.Left() == 0;
        },
        10000));
    EXPECT_EQ(tool.Listed(), QStringList{"合同专用章"}) << "a cancelled PIN gives no item";
    tool.Pull(cancelled);
    EXPECT_EQ(tool.Listed(), QStringList{"合同专用章"}) << "pulling a key without a seal item changes nothing";

    // Pulling through the store rather than the tool means the seal leaves only when a Tick
    // handles the removal.
    tool.keys.store.Pull(first);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tool.Client().Tick();
            return tool.Listed().isEmpty();
        },
        10000));
    EXPECT_TRUE(tool.prompter.asked.empty());
}

// Without a key the tool says so when it starts and whenever its seals are
// asked for, until a key comes.
TEST(SealToolFrame, WithoutAKeyTheToolSaysSo)
{
    SealTool tool;
    const QString said = "未发现UKey电子印章：请插入UKey，插入后会提示输入它的密码。";
    // Two presses check that the message repeats on every request, not only the first.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        tool.prompter.asked.clear();
        tool.window.Commands().Trigger(ID_VIEW_ESEAL);
        ASSERT_EQ(tool.prompter.asked.size(), 1u);
        EXPECT_EQ(tool.prompter.asked[0].caption, "UKey电子印章");
        EXPECT_EQ(tool.prompter.LastText(), said);
    }

    qel::kit::KeySetup later;
    later.plugged = false;
    // Unplugged at provisioning, so the key arrives later, through the store's Plug and the
    // client's Tick.
    const std::string key = tool.Provision("K0001", "合同专用章", later);
    ModalScript pins({TypePins({qel::kit::kKeyPin})});
    tool.keys.store.Plug(key);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tool.Client().Tick();
            return tool.Listed() == QStringList{"合同专用章"};
        },
        10000));
    tool.prompter.asked.clear();
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    EXPECT_TRUE(tool.prompter.asked.empty()) << "a listed seal: the pane shows or hides";
}

// A key whose PIN dialog was dismissed is offered again from the seal pane,
// without pulling and plugging it; the offer goes with its key.
TEST(SealToolFrame, ADismissedPinDialogIsOfferedAgainFromTheSealPane)
{
    SealTool tool;
    tool.Provision("K0001", "合同专用章");
    qel::kit::KeySetup later;
    later.plugged = false;
    const std::string second = tool.Provision("K0002", "财务专用章", later);
    // The first script dismisses K0001's dialog at start-up. The second answers the dialog the
    // unlock button reopens. The third dismisses K0002's dialog once that key is plugged.
    ModalScript pins({TypePins({}), TypePins({qel::kit::kKeyPin}), TypePins({})});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    EXPECT_TRUE(tool.Listed().isEmpty());
    SealListPane *pane = tool.window.SealPane();
    QToolButton *unlock = pane->UnlockButton();
    ASSERT_TRUE(unlock->isVisibleTo(pane));
    EXPECT_EQ(unlock->text(), "解锁UKey K0001的印章...");
    tool.window.resize(1280, 800);
    tool.window.show();
    // Gives the shown window time to paint before the grab.
    QTest::qWait(50);
    SaveArtefact(tool.window.grab().toImage(), "seal-tool-unlock-again.png");

    QTest::mouseClick(unlock, Qt::LeftButton);
    EXPECT_EQ(tool.Listed(), QStringList{"合同专用章"});
    EXPECT_FALSE(unlock->isVisibleTo(pane));

    tool.keys.store.Plug(second);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tool.Client().Tick();
            return pins.Left() == 0;
        },
        10000));
    // After K0002's dialog is dismissed, the unlock offer moves to that key.
    EXPECT_EQ(unlock->text(), "解锁UKey K0002的印章...");
    tool.keys.store.Pull(second);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tool.Client().Tick();
            return !unlock->isVisibleTo(pane);
        },
        10000));
    // Closing asks for confirmation, as the closing test shows, so the answer is queued before
    // close().
    tool.prompter.answers = {Prompter::Answer::yes};
    tool.window.close();
}

TEST(SealToolFrame, KeysThatCannotServeAreReportedWithoutAPinDialog)
{
    SealTool tool;
    qel::kit::CertSpec expiredSpec;
    // Both dates lie in the past, so the certificate has expired by the time the key is checked.
    expiredSpec.notBefore = "20100101000000Z";
    expiredSpec.notAfter = "20150101000000Z";
    qel::kit::KeySetup expired;
    // The expired certificate is issued by the test world's issuer over the same signer key, so
    // only its dates differ from a normal key.
    expired.certificate = tool.keys.world.sender.Issue(expiredSpec, tool.keys.world.signerKey);
    tool.Provision("K0001", "合同专用章", expired);

    ModalScript none({TypePins({})});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    // The unused script shows that no PIN was asked of a key with an expired certificate.
    EXPECT_EQ(none.Left(), 1u) << "no PIN dialog";
    ASSERT_EQ(tool.prompter.asked.size(), 1u);
    EXPECT_EQ(tool.prompter.asked[0].caption, "电子印章验证异常");
    EXPECT_EQ(tool.prompter.asked[0].icon, Prompter::Icon::warning);
    EXPECT_EQ(tool.prompter.LastText(), "发现新的UKey电子印章：K0001\r\n但此电子印章证书已过期失效......");
    EXPECT_TRUE(tool.Listed().isEmpty());
}

TEST(SealToolFrame, ASealPictureThatIsNoPictureIsReported)
{
    SealTool tool;
    qel::kit::SealSpec spec = tool.keys.world.DefaultSealSpec();
    // The picture bytes are plain text, not an image format.
    spec.pictureData = qel::kit::Raw("not a picture");
    qel::kit::KeySetup setup;
    setup.seal = tool.keys.world.Seal(spec);
    tool.Provision("K0001", "合同专用章", setup);

    ModalScript pins({TypePins({qel::kit::kKeyPin})});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    // The PIN script is used, so the picture is read only after the key has been unlocked.
    EXPECT_EQ(pins.Left(), 0u);
    ASSERT_EQ(tool.prompter.asked.size(), 1u);
    EXPECT_EQ(tool.prompter.asked[0].caption, "电子印章异常");
    EXPECT_EQ(tool.prompter.LastText(), "未知章模数据，读取失败！");
    EXPECT_TRUE(tool.Listed().isEmpty());
    // A picture that fails to read leaves no file in the tool's seals folder.
    EXPECT_FALSE(std::filesystem::exists(tool.dir.path() / "seals" / "K0001.png"));
}

TEST(SealToolFrame, TheSelectedSealsPinIsChanged)
{
    SealTool tool;
    tool.Provision("K0001", "合同专用章");
    ModalScript pins({TypePins({qel::kit::kKeyPin})});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    ASSERT_EQ(tool.Listed().size(), 1);

    // Enabled states update only on Refresh, so each check on the action follows one.
    tool.window.Commands().Refresh();
    EXPECT_FALSE(tool.window.Commands().Action(ID_MOD_PIN)->isEnabled()) << "no seal selected";
    tool.window.SealPane()->List()->setCurrentRow(0);
    tool.window.Commands().Refresh();
    ASSERT_TRUE(tool.window.Commands().Action(ID_MOD_PIN)->isEnabled());

    QString caption;
    ModalScript change({[&](QWidget *dialog) {
        caption = dialog->windowTitle();
        dialog->findChild<QLineEdit *>("Pin")->setText(qel::kit::kKeyPin);
        dialog->findChild<QLineEdit *>("NewPin")->setText("11112222");
        dialog->findChild<QLineEdit *>("NewPinAgain")->setText("11112222");
        static_cast<QDialog *>(dialog)->accept();
    }});
    tool.window.Commands().Trigger(ID_MOD_PIN);
    EXPECT_EQ(caption, "修改UKey电子印章的密码...");
    EXPECT_EQ(tool.prompter.LastText(), "密码修改成功！");
    // Changing the PIN back from the new one succeeds (returns 1) only if the key accepted the
    // change. It also restores kKeyPin.
    EXPECT_EQ(ModifyPin("11112222", qel::kit::kKeyPin, "K0001"), 1) << "the key took the new PIN";
}

TEST(SealToolFrame, IdleTicksCheckForUpdatesAndKeyEventTicksDoNot)
{
    SealTool tool;
    qel::kit::KeySetup later;
    later.plugged = false;
    const std::string device = tool.Provision("K0001", "合同专用章", later);
    // The update source will answer with this description whenever it is queried;
    // tool.source.queries counts the queries.
    tool.source.reply = UpdateDescription{"1.0.0.0", "https://updates.example/"};
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);

    // tool.now is the clock the client reads. This first Tick sets the start of the idle window.
    tool.Client().Tick(); // the idle window starts at 1,000
    tool.keys.store.Plug(device);
    // The event is left queued so the next Tick handles it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.keys.session.Pending(); }, 10000)) << "the key's event is queued";
    ModalScript pins({TypePins({})});
    // Advancing the clock by 40 s takes that Tick past the idle window, so only its handling of
    // the key event keeps it from checking.
    tool.now += 40000;
    tool.Client().Tick();
    EXPECT_EQ(pins.Left(), 0u);
    EXPECT_EQ(tool.source.queries, 0) << "a tick that handles a key event does not check";

    tool.Client().Tick();
    EXPECT_EQ(tool.source.queries, 1) << "the key event's tick left the idle window as it was";
    // Just over 30 s later another check would be due if the first had not ended it.
    tool.now += 30001;
    tool.Client().Tick();
    EXPECT_EQ(tool.source.queries, 1) << "nothing newer: the check is done for this run";
    EXPECT_TRUE(tool.updatePrompts.said.empty());
}

TEST(SealToolFrame, TheAboutBoxShowsTheMakersAddressAndChecksForUpdates)
{
    SealTool tool;
    // The configuration is written into the tool's folder before the about box opens, and the link
    // shown is taken from its company_url.
    std::ofstream(tool.dir.file("qelSignTool.cfg")) << R"({"company_url": "https://maker.example/"})";
    tool.source.reply = UpdateDescription{"1.0.0.1", "https://maker.example/download"};
    QString link;
    ModalScript about({[&](QWidget *dialog) {
        EXPECT_EQ(dialog->objectName(), "AboutDialog");
        link = dialog->findChild<QPushButton *>("CompanyLink")->text();
        dialog->resize(dialog->sizeHint());
        const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(dialog->grab().toImage().save(folder + "/seal-tool-about.png"));
        // Clicking the button queries the source, whose newer version leads the update prompts to
        // ask about it.
        QTest::mouseClick(dialog->findChild<QPushButton *>("CheckNewVersion"), Qt::LeftButton);
        static_cast<QDialog *>(dialog)->accept();
    }});
    tool.window.Commands().Trigger(ID_APP_ABOUT);
    EXPECT_EQ(link, "https://maker.example/");
    EXPECT_EQ(tool.updatePrompts.said, std::vector<std::string>{"ask 1.0.0.1"});
}

TEST(SealToolFrame, ClosingAsksAndThenEndsTheSession)
{
    SealTool tool;
    tool.Provision("K0001", "合同专用章");
    ModalScript pins({TypePins({qel::kit::kKeyPin})});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    tool.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool.window));

    tool.prompter.answers = {Prompter::Answer::no};
    EXPECT_FALSE(tool.window.close());
    EXPECT_EQ(tool.prompter.LastText(), "是否确定关闭盖印通？");
    EXPECT_EQ(tool.prompter.asked.back().buttons, Prompter::Buttons::yesNo);
    EXPECT_EQ(tool.Listed().size(), 1);

    // SetKeyPassword with the key's own PIN returns 1 while the seal library runs. It is used here
    // only as a probe, and it returns 0 once the window has closed.
    EXPECT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1) << "the seal library runs";

    tool.prompter.answers = {Prompter::Answer::yes};
    EXPECT_TRUE(tool.window.close());
    EXPECT_TRUE(tool.Listed().isEmpty());
    EXPECT_FALSE(tool.keys.session.IsOpen());
    EXPECT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 0) << "the seal library is stopped";
}

TEST(SealToolFrame, TheShellHasTheSealToolsCommandsOnly)
{
    SealTool tool;
    CommandSet &commands = tool.window.Commands();
    // None of these command ids has an action in the seal tool's command set.
    for (int gone : {1230, 32892, 1210, 1212, 1221, 1218, 1225})
        EXPECT_EQ(commands.Action(gone), nullptr) << gone;
    // These two ids keep actions under the object names given.
    EXPECT_EQ(commands.Action(1180)->objectName(), "IDC_STANDARDIZATION");
    EXPECT_EQ(commands.Action(1182)->objectName(), "IDC_PREVIEW_MULTIPAGE");
    EXPECT_EQ(tool.window.SealPane()->ContextMenuAt(QPoint(5, 5)), nullptr) << "no menu over the empty pane";
    EXPECT_EQ(tool.window.windowTitle(), "盖印通");

    // The options sheet offers the seal tool's own commands.
    bool offered = false;
    ModalScript options({[&](QWidget *sheet) {
        auto *groups = sheet->findChild<QComboBox *>("CommandGroups");
        auto *commandsOfGroup = sheet->findChild<QListWidget *>("GroupCommands");
        ASSERT_TRUE(groups && commandsOfGroup);
        // Group 0 holds six commands.
        EXPECT_EQ(groups->itemText(0), "Popular Commands");
        EXPECT_EQ(commandsOfGroup->count(), 6);
        // Group 2 is expected to list more than 50 commands. Each listed command carries its id in
        // Qt::UserRole, and that id must have an action.
        groups->setCurrentIndex(2);
        for (int row = 0; row < commandsOfGroup->count(); ++row)
            EXPECT_TRUE(commands.Action(commandsOfGroup->item(row)->data(Qt::UserRole).toInt()));
        offered = commandsOfGroup->count() > 50;
        // Rejecting the sheet leaves the options unchanged.
        static_cast<QDialog *>(sheet)->reject();
    }});
    commands.Trigger(ID_TOOLS_OPTIONS);
    EXPECT_TRUE(offered);
}

// At its first start the window is as wide as the ribbon needs: no label
// of any ribbon page is cut or drawn over another.
TEST(SealToolFrame, TheFirstWindowShowsEveryRibbonLabelWhole)
{
    SealTool tool;
    tool.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool.window));
    Ribbon *ribbon = tool.window.RibbonBar();
    EXPECT_LE(ribbon->width(), tool.window.width()) << "the ribbon is cut off";
    for (int tab = 0; tab < ribbon->Tabs()->count(); ++tab) {
        ribbon->Tabs()->setCurrentIndex(tab);
        // Switching the tab needs the event loop to lay out the new page before the buttons are
        // measured.
        QCoreApplication::processEvents();
        std::vector<std::pair<QString, QRect>> shown;
        for (QToolButton *button : ribbon->findChildren<QToolButton *>()) {
            // Only visible buttons with text under the icon are checked, since those carry the
            // ribbon labels.
            if (!button->isVisibleTo(ribbon) || button->toolButtonStyle() != Qt::ToolButtonTextUnderIcon)
                continue;
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width()) << "the label is cut";
            // Button boxes are mapped into the ribbon's coordinates so they can be compared across
            // groups. Each one is tested against every box already gathered.
            const QRect box(button->mapTo(ribbon, QPoint(0, 0)), button->size());
            for (const auto &[other, otherBox] : shown)
                EXPECT_FALSE(box.intersects(otherBox)) << "over " << other.toStdString();
            shown.emplace_back(button->text(), box);
        }
        // More than five labelled buttons on each tab makes sure each page was actually laid out
        // and checked.
        EXPECT_GT(shown.size(), 5u);
    }
    ribbon->Tabs()->setCurrentIndex(0);
    QTest::qWait(50);
    SaveArtefact(tool.window.grab().toImage(), "seal-tool-first-run.png");
    // The confirmation to close is answered yes so the window really closes.
    tool.prompter.answers = {Prompter::Answer::yes};
    tool.window.close();
}

TEST(SealToolFrame, ScreenshotWithTheSealsOfTheKeys)
{
    SealTool tool;
    tool.Provision("K0001", "合同专用章");
    tool.Provision("K0002", "财务专用章");
    // Each of the two keys takes one PIN dialog.
    ModalScript pins({TypePins({qel::kit::kKeyPin}), TypePins({qel::kit::kKeyPin})});
    tool.window.Commands().Trigger(ID_VIEW_ESEAL);
    tool.Drain();
    ASSERT_EQ(tool.Listed().size(), 2);
    tool.window.resize(1280, 800);
    tool.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool.window));
    // Polls for up to 5 s until the pane shows more than 300 red pixels. Only then is the
    // screenshot taken, so it shows the seal icons.
    EXPECT_TRUE(QTest::qWaitFor([&] { return RedPixels(*tool.window.SealPane()) > 300; }, 5000));

    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    ASSERT_TRUE(tool.window.grab().toImage().save(folder + "/seal-tool.png"));
    EXPECT_GT(RedPixels(*tool.window.SealPane()), 300) << "the seal icons show their red";
    tool.prompter.answers = {Prompter::Answer::yes};
    tool.window.close();
}

} // namespace
