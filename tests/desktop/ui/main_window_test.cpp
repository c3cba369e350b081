/*
 * Checks the main window the program builds for the gateway client. Each command from the command
 * table must become a named action shown in the ribbon, handlers must drive enabled and checked
 * states, and view and look commands must toggle panes and the palette. The timers, close guard,
 * page numbering and progress element are also tested, and a filled window must render real
 * content. Each test builds its own Shell, which owns the identity and scripted prompter the
 * window is given, and passes timings that set when the window's timed work runs.
 */
#include "desktop/logic/app/AppIdentity.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/ui/shell/Ribbon.h"
#include "desktop/logic/signatures/SignatureSlot.h"
#include "wire/Utf8Text.h"

#include "QtTestSupport.h"
#include "SealPaneSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <array>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using qel::desktop::test::ListedSeal;
using qel::desktop::test::RedPixels;
using qel::desktop::test::ScriptedPrompter;
using qel::desktop::test::TableSlot;

namespace {

// A window as the program makes it.
struct Shell {
    // Members are initialised in declaration order, so identity and prompter already exist when
    // window's constructor receives them; moving window above them would hand it unconstructed
    // objects.
    explicit Shell(ShellTimings timings = {60000, 60000, 0}) : window(identity, prompter, timings) {}
    AppIdentity identity = GatewayClientIdentity();
    ScriptedPrompter prompter;
    MainWindow window;
};

// Paints a 96 by 96 seal picture so the screenshot test has a known colour to look for. The ring
// and star use (0xD0, 0x10, 0x10), which is (208, 16, 16) and passes that test's red check of red
// above 180 with green and blue below 60.
std::shared_ptr<SealListItem> Seal(const char *serial, const char *name)
{
    QImage picture(96, 96, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xD0, 0x10, 0x10), 4));
    p.drawEllipse(QRectF(6, 6, 84, 84));
    p.setBrush(QColor(0xD0, 0x10, 0x10));
    // Ten points alternating outer and inner corners of a five-pointed star centred near (48, 48),
    // inside the ring drawn from 6 to 90.
    const QPointF star[] = {{48, 26}, {53, 41}, {69, 41}, {56, 50}, {61, 65},
                            {48, 56}, {35, 65}, {40, 50}, {27, 41}, {43, 41}};
    p.drawPolygon(star, 10);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    // The name sits in a 16 pixel strip at the bottom of the ring, in 11 pixel type, so it stays
    // inside the 96 pixel picture.
    p.drawText(QRectF(10, 66, 76, 16), Qt::AlignCenter, QString::fromUtf8(name));
    // The painter is ended before the picture is handed on, so every stroke is in the image that
    // the seal receives.
    p.end();
    return ListedSeal(serial, QString::fromUtf8(name), picture);
}

} // namespace

// Looks each command up by its identifier used as the action's object name. It then checks that
// the action's data carries the numeric id and that the command set maps the id back to the same
// action.
TEST(MainWindow, EveryCommandIsAnActionNamedByItsIdentifier)
{
    Shell shell;
    for (const CommandInfo &info : GatewayClientCommands()) {
        QAction *action = shell.window.findChild<QAction *>(info.name);
        ASSERT_TRUE(action) << info.name;
        EXPECT_EQ(action->data().toInt(), info.id);
        EXPECT_EQ(shell.window.Commands().Action(info.id), action);
        // Drawn as large as the ribbon's buttons, not small beside them.
        if (!action->icon().isNull()) {
            // QIcon::actualSize never returns more than the requested size, so a width equal to
            // kLargeIconSize means the icon can be drawn at the full large size.
            EXPECT_EQ(action->icon().actualSize(QSize(kLargeIconSize, kLargeIconSize)).width(), kLargeIconSize)
                << info.name;
        }
    }
    // Each element of the ribbon's table shows up as a view of its command.
    for (const RibbonCategory &category : GatewayClientRibbon().categories)
        for (const RibbonPanel &panel : category.panels)
            for (const RibbonElement &element : panel.elements) {
                // A button element counts as shown when any tool button in the ribbon has the
                // command's action as its default action; the OR keeps the result true once a
                // match is seen.
                if (element.kind == RibbonElement::button) {
                    bool shown = false;
                    for (QToolButton *button : shell.window.RibbonBar()->findChildren<QToolButton *>())
                        shown = shown || button->defaultAction() == shell.window.Commands().Action(element.id);
                    EXPECT_TRUE(shown) << element.id;
                } else if (element.kind == RibbonElement::combo) {
                    // Combo elements are found by the command action's object name, which the
                    // ribbon's combo boxes carry.
                    EXPECT_TRUE(shell.window.RibbonBar()
                                    ->findChild<QComboBox *>(shell.window.Commands().Action(element.id)->objectName()));
                }
            }
    QStringList tabs;
    for (int i = 0; i < shell.window.RibbonBar()->Tabs()->count(); ++i)
        tabs << shell.window.RibbonBar()->Tabs()->tabText(i);
    // The tab titles are checked in order, so an added, dropped or reordered ribbon category fails
    // here.
    EXPECT_EQ(tabs, QStringList({"电子印章", "视图", "工具"}));
}

TEST(MainWindow, CommandsWithoutAHandlerAreDisabledUntilOneIsSet)
{
    Shell shell;
    CommandSet &commands = shell.window.Commands();
    QAction *sign = commands.Action("IDC_SIGN_STD");
    // With no handler set, the command's action starts disabled.
    EXPECT_FALSE(sign->isEnabled());
    int runs = 0;
    bool placing = false;
    // The second function reports the state: its first field drives enabled and its second drives
    // checked, as the checks that follow show.
    commands.SetHandler(
        IDC_SIGN_STD,
        [&] {
            ++runs;
            placing = true;
        },
        [&] {
            return CommandState{true, placing};
        });
    EXPECT_TRUE(sign->isEnabled());
    EXPECT_FALSE(sign->isChecked());
    // Triggering runs the handler, which sets placing; the action then reads as checked because
    // the state function now returns true for it.
    sign->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sign->isChecked());
    // Once the new state function reports disabled, Trigger must not run the handler, so runs
    // stays at 1.
    commands.SetHandler(
        IDC_SIGN_STD, [&] { ++runs; },
        [] {
            return CommandState{false, false};
        });
    commands.Trigger(IDC_SIGN_STD);
    EXPECT_EQ(runs, 1);
}

TEST(MainWindow, PaneCommandsToggleThePanesAndShowTheirState)
{
    Shell shell;
    // The window is shown because isVisible is only true for widgets whose parent chain is shown.
    shell.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.window));
    struct Case {
        const char *command;
        QWidget *pane;
    } cases[] = {
        {"ID_VIEW_SIGNATURE", shell.window.SignaturePane()},
        {"ID_VIEW_PROPERTIES", shell.window.PropertiesPane()},
        {"ID_VIEW_ESEAL", shell.window.SealPane()},
        {"ID_VIEW_STATUS_BAR", shell.window.statusBar()},
    };
    // Each pane starts visible with its action checked. Two triggers hide it and bring it back,
    // and the action's check follows the pane both times.
    for (const Case &c : cases) {
        QAction *action = shell.window.Commands().Action(c.command);
        ASSERT_TRUE(c.pane->isVisible()) << c.command;
        EXPECT_TRUE(action->isChecked()) << c.command;
        action->trigger();
        EXPECT_FALSE(c.pane->isVisible()) << c.command;
        EXPECT_FALSE(action->isChecked()) << c.command;
        action->trigger();
        EXPECT_TRUE(c.pane->isVisible()) << c.command;
        EXPECT_TRUE(action->isChecked()) << c.command;
    }
}

TEST(MainWindow, LookCommandsSwitchTheSchemeAndCheckTheirOwnEntry)
{
    Shell shell;
    CommandSet &commands = shell.window.Commands();
    // 32849 is the look the window starts with, and its own entry is the checked one.
    EXPECT_EQ(shell.window.CurrentLook(), 32849);
    EXPECT_TRUE(commands.Action("ID_VIEW_APPLOOK_OFF_2016_WHITE")->isChecked());
    commands.Action("ID_VIEW_APPLOOK_OFF_2016_BLACK")->trigger();
    // Switching the look changes the application-wide palette, here to a Window colour of (0x26,
    // 0x26, 0x26).
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x26, 0x26, 0x26));
    EXPECT_TRUE(commands.Action("ID_VIEW_APPLOOK_OFF_2016_BLACK")->isChecked());
    EXPECT_FALSE(commands.Action("ID_VIEW_APPLOOK_OFF_2016_WHITE")->isChecked());
    // The palette belongs to the QApplication, which lives for the whole run, so the starting look
    // is restored for the tests that follow.
    shell.window.ApplyLook(32849);
}

TEST(MainWindow, TimersRunTheirWorkAtTheGivenIntervals)
{
    // Short timings let the startup work run and the recurring work run at least five times within
    // the 5000 ms wait.
    Shell shell({20, 10, 0});
    int startups = 0, ticks = 0;
    shell.window.SetStartupWork([&] { ++startups; });
    shell.window.SetKeyEventWork([&] { ++ticks; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 5000));
    // Startup work runs once, however many ticks the recurring work has had.
    EXPECT_EQ(startups, 1);
}

TEST(MainWindow, TheCloseGuardKeepsTheWindowOpen)
{
    Shell shell;
    shell.window.show();
    bool allow = false;
    shell.window.SetCloseGuard([&] { return allow; });
    // close() returns false when the close is refused, so a guard returning false keeps the window
    // shown.
    EXPECT_FALSE(shell.window.close());
    EXPECT_TRUE(shell.window.isVisible());
    allow = true;
    EXPECT_TRUE(shell.window.close());
}

TEST(MainWindow, ScreenshotWithItsPanesShowsContent)
{
    Shell shell;
    MainWindow &window = shell.window;
    // A fixed size makes the screenshot 1280 by 800, which the size check below relies on.
    window.resize(1280, 800);
    window.SealPane()->InsertSeal(Seal("SN0002", "财务专用章"));
    window.SealPane()->InsertSeal(Seal("SN0001", "合同专用章"));
    // The panes keep the addresses of these slots. Shell is declared first, so a local table would
    // be destroyed while the window still held them; static keeps the table alive past the shell.
    static std::array<sign_info, 2> table = {TableSlot("sf_1-20240102030405", 0, {100.2f, 200.4f, 220.5f, 320.6f}),
                                             TableSlot("sf_2-20240102031010", 2, {300, 500, 420, 620})};
    window.SignaturePane()->AddSignature(0, &table[0]);
    window.SignaturePane()->AddSignature(1, &table[1]);
    window.SignaturePane()->SetSignatureIcon(&table[0], SignatureListPane::goodIcon);
    // Value-initialised, so the fields not filled here stay zero and empty.
    verify_result result{};
    qel::wire::copy_to_field(result.cn, "张三");
    qel::wire::copy_to_field(result.m, "D:20240102030405+08'00'");
    qel::wire::copy_to_field(result.reason, "同意");
    qel::wire::copy_to_field(result.location, "北京");
    window.PropertiesPane()->ShowVerifyResult(&result);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Waits until the seal pane has painted its red before grabbing, so the shot includes the seal
    // icons.
    EXPECT_TRUE(QTest::qWaitFor([&] { return RedPixels(*window.SealPane()) > 0; }, 5000));

    const QImage shot = window.grab().toImage();
    // QEL_TEST_ARTEFACT_DIR comes from the build; mkpath creates the folder if it does not exist,
    // and the shot is saved there for inspection.
    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(folder + "/main-window.png"));

    ASSERT_EQ(shot.size(), QSize(1280, 800));
    // Samples every second pixel in both directions: for 1280 by 800 that is 640 by 400, or 256000
    // samples.
    QHash<QRgb, int> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            ++colours[shot.pixel(x, y)];
    int dominant = 0;
    for (int count : colours)
        dominant = std::max(dominant, count);
    const int samples = (shot.width() / 2) * (shot.height() / 2);
    // An unpainted or empty window would be almost one colour. So at least 64 distinct colours are
    // required, and no colour may cover 70 percent of the samples, which is 179200 of 256000.
    EXPECT_GE(colours.size(), 64) << "too few colours for panes with text and icons";
    EXPECT_LT(dominant, samples * 7 / 10) << "mostly one colour";
    // The seal icons' red is on screen.
    bool red = false;
    // The scan stops at the first sampled colour that passes the red check.
    for (auto it = colours.constBegin(); it != colours.constEnd() && !red; ++it)
        red = qRed(it.key()) > 180 && qGreen(it.key()) < 60 && qBlue(it.key()) < 60;
    EXPECT_TRUE(red);
}

TEST(MainWindow, PageNumbersArePaddedToTheDigitsOfThePageCount)
{
    Shell shell;
    struct Case {
        int count, page;
        const char *shown;
    } cases[] = {{9, 3, "3"},      {10, 3, "03"},     {99, 7, "07"},     {100, 7, "007"},
                 {999, 12, "012"}, {1000, 5, "0005"}, {9999, 5, "0005"}, {10000, 5, "5"}};
    // The page number is zero-padded to the digit count of the page count, from two to four
    // digits. A count of 10 gives two digits, so page 3 shows 03, and a count of 1000 gives four,
    // so page 5 shows 0005. Counts below 10 or from 10000 up show the number unpadded.
    for (const Case &c : cases) {
        shell.window.SetPageCount(c.count);
        shell.window.ShowPageNumber(c.page);
        EXPECT_EQ(shell.window.PagePane()->text(), c.shown) << c.count;
    }
    shell.window.SetPageCount(3);
    // The spy is attached after SetPageCount, so only the signal from ShowPageNumber is counted.
    QSignalSpy shown(&shell.window, &MainWindow::PageNumberShown);
    shell.window.ShowPageNumber(2);
    EXPECT_EQ(shown.count(), 1);
    // Both page boxes of the ribbon list the pages and show the number.
    const auto boxes = shell.window.RibbonBar()->findChildren<QComboBox *>("IDC_TO_PAGE");
    ASSERT_EQ(boxes.size(), 2);
    for (QComboBox *box : boxes) {
        EXPECT_EQ(box->count(), 3);
        EXPECT_EQ(box->itemText(2), "3");
        EXPECT_EQ(box->currentText(), "2");
    }
    EXPECT_EQ(shell.window.PageSlider()->maximum(), 3);
}

TEST(MainWindow, TheProgressElementRunsToItsEndAndGoes)
{
    // Unlike the other Shells, this one passes a fourth timing value, and the progress then
    // advances past 50 and ends within the waits below.
    Shell shell({60000, 60000, 0, 1});
    shell.window.resize(1000, 600);
    shell.window.show();
    // A position of -1 means no progress is shown; ShowProgress(true) starts it at 0.
    EXPECT_EQ(shell.window.ProgressPosition(), -1);
    shell.window.ShowProgress(true);
    EXPECT_EQ(shell.window.ProgressPosition(), 0);
    EXPECT_TRUE(shell.window.ProgressElement()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.window.ProgressPosition() > 50; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.window.ProgressPosition() == -1; }, 5000));
    EXPECT_FALSE(shell.window.ProgressElement()->isVisible());
    // Hiding the element at its end must leave the resolution pane beside it visible.
    EXPECT_TRUE(shell.window.ResolutionPane()->isVisible()) << "the element took its neighbour with it";

    // Hidden before its end, it starts again at 0.
    shell.window.ShowProgress(true);
    // Stopping before the end resets the position to -1 at once rather than letting it run on.
    shell.window.ShowProgress(false);
    EXPECT_EQ(shell.window.ProgressPosition(), -1);
    EXPECT_FALSE(shell.window.ProgressElement()->isVisible());
    EXPECT_TRUE(shell.window.ResolutionPane()->isVisible());
}
