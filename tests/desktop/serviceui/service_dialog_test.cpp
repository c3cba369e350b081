// The controller's window on the offscreen platform, over the fake service
// under our supervisor: which buttons each state enables, what pressing one
// runs, and what it reports.
#include "desktop/serviceui/ServiceControlDialog.h"
#include "ServiceFixture.h"

#include "tests/desktop/ui/QtTestSupport.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using qel::desktop::test::ScriptedPrompter;
using qel::desktop::test::ServiceFixture;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Screenshots go under QEL_TEST_ARTEFACT_DIR, whose folder is created first; a failed save fails
// the test.
void SaveArtefact(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + "/" + name));
}

// Wraps the dialog with a scripted prompter; prompter is declared before dialog, so it is
// constructed before the dialog takes it and destroyed after the dialog.
struct Controller {
    // Wraps a plain list as a ServiceList named qelServiceUI.cfg with no problem, as if read from
    // a good file.
    explicit Controller(std::vector<ServiceEntry> services,
                        std::chrono::milliseconds program_limit = std::chrono::seconds(30))
        : Controller(ServiceList{"qelServiceUI.cfg", std::move(services), ServiceList::Problem::none}, program_limit)
    {
    }
    // program_limit reaches the dialog unchanged; only the console-program test shortens it.
    explicit Controller(ServiceList services, std::chrono::milliseconds program_limit = std::chrono::seconds(30))
        : dialog(std::move(services), prompter, program_limit)
    {
    }

    // Buttons are found by object name; a missing name gives null, which Enabled and Press would
    // dereference.
    QPushButton *Button(const char *name) { return dialog.findChild<QPushButton *>(name); }

    // install, start, stop, uninstall after one refresh.
    std::string Enabled()
    {
        // Refresh runs first so the text reflects the services' states now, not at the timer's
        // last tick; "0101", for example, means start and uninstall enabled.
        dialog.Refresh();
        std::string enabled;
        for (const char *name : {"Install", "Start", "Stop", "Uninstall"})
            enabled += Button(name)->isEnabled() ? '1' : '0';
        return enabled;
    }

    // Presses the button and waits for its action to end; the window keeps
    // answering meanwhile.
    void Press(const char *name)
    {
        // qWaitFor keeps the event loop running while it polls, so the dialog's own work proceeds;
        // the action may take up to 60 s.
        QTest::mouseClick(Button(name), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Busy(); }, 60000));
    }

    ScriptedPrompter prompter;
    ServiceControlDialog dialog;
};

// Two services not installed: install runs for both in list order, the path with a blank is passed
// whole, and afterwards the buttons follow the first service, now stopped.
TEST(ServiceDialog, NoneInstalledInstallsBothInOrder)
{
    ServiceFixture fixture;
    ASSERT_THAT(fixture.services[0].path, HasSubstr(" ")) << "a path with a blank";
    Controller controller(fixture.services);
    EXPECT_EQ(controller.Enabled(), "1000");

    controller.Press("Install");
    fixture.Settle();
    EXPECT_EQ(fixture.Runs(), "qelServiceWS --install\nqelUKeyService --install\n");
    EXPECT_EQ(QueryServiceState("qelUKeyService"), kStopped);
    EXPECT_EQ(controller.Enabled(), "0101");
    // A successful action prompts nothing.
    EXPECT_TRUE(controller.prompter.asked.empty());

    controller.Press("Start");
    // Each start runs the service itself (the lines without an argument).
    EXPECT_EQ(fixture.Runs(), "qelServiceWS --start\nqelServiceWS\nqelUKeyService --start\nqelUKeyService\n");
    EXPECT_EQ(controller.Enabled(), "0010");
}

// Only the first service runs, so the buttons offer stop alone and stop touches only it; uninstall
// then runs for both, since both are stopped.
TEST(ServiceDialog, TheFirstRunningOffersOnlyStop)
{
    ServiceFixture fixture;
    for (size_t k : {0, 1})
        fixture.Direct(k, ServiceAction::install);
    fixture.Direct(0, ServiceAction::start);
    Controller controller(fixture.services);
    EXPECT_EQ(controller.Enabled(), "0010");

    controller.Press("Stop");
    fixture.Settle();
    EXPECT_EQ(fixture.Runs(), "qelServiceWS --stop\n") << "the stopped one is left alone";
    EXPECT_EQ(controller.Enabled(), "0101") << "the next tick sees the first stopped";

    controller.Press("Uninstall");
    fixture.Settle();
    EXPECT_EQ(fixture.Runs(), "qelServiceWS --uninstall\nqelUKeyService --uninstall\n");
    EXPECT_EQ(controller.Enabled(), "1000");
}

// The buttons start disabled and only the timer enables them; a state changed outside the dialog
// is picked up by a later tick without any call to Refresh.
TEST(ServiceDialog, TheTimerRefreshesTheButtons)
{
    ServiceFixture fixture;
    Controller controller(fixture.services);
    EXPECT_FALSE(controller.Button("Install")->isEnabled()) << "disabled until the first tick";
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.Button("Install")->isEnabled(); }, 3000));

    fixture.Direct(0, ServiceAction::install);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.Button("Start")->isEnabled(); }, 3000));
    EXPECT_FALSE(controller.Button("Install")->isEnabled());
}

// Without a usable configuration nothing is listed, every button stays
// disabled and the window says why.
TEST(ServiceDialog, WithoutAUsableConfigurationTheWindowSaysWhy)
{
    // For each unusable configuration the status label names the file's path, the list widget is
    // hidden, every button stays disabled and pressing them runs nothing.
    ServiceFixture fixture;
    const fs::path file = fixture.temp.path() / "qelServiceUI.cfg";
    const QString path = QString::fromStdString(file.string());
    const struct {
        const char *what;
        const char *text; // null: no file
        QString said;
    } cases[] = {
        {"no file", nullptr, "未找到配置文件“" + path + "”，没有可管理的服务。\n请在其中列出服务程序，格式见 README。"},
        {"not JSON", "services: qelServiceWS",
         "配置文件“" + path + "”的前 1000 字节不是 JSON 对象，没有可管理的服务。"},
        {"no list", R"({"service": []})", "配置文件“" + path + "”中没有 \"services\" 列表，没有可管理的服务。"},
        {"an empty list", R"({"services": []})",
         "配置文件“" + path + "”中的 \"services\" 列表为空，没有可管理的服务。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        if (c.text)
            qel::test::write_file(file.string(), c.text);
        // A new controller per case reads the file as that case left it.
        Controller controller(ReadServiceList(file));
        EXPECT_EQ(controller.Enabled(), "0000");
        EXPECT_EQ(controller.dialog.findChild<QLabel *>("ServiceStatus")->text(), c.said);
        EXPECT_FALSE(controller.dialog.findChild<QTreeWidget *>("ServiceList")->isVisibleTo(&controller.dialog));
        // QTest::mouseClick on a disabled button emits nothing, so Press only finds the dialog
        // already idle.
        for (const char *name : {"Install", "Start", "Stop", "Uninstall"})
            controller.Press(name);
        EXPECT_EQ(fixture.Runs(), "");
        // The screenshot is taken only for the missing-file case.
        if (!c.text) {
            controller.dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.dialog));
            SaveArtefact(controller.dialog.grab().toImage(), "service-controller-no-config.png");
        }
    }
}

// A program that ignores "--install" and just runs is ended after the time
// limit and reported as no service program; meanwhile the window answers.
TEST(ServiceDialog, AProgramThatIsNoServiceIsReportedWhileTheWindowAnswers)
{
    // A program that never returns, with a 2 s limit per program, so the kill comes well within
    // the 30 s wait below.
    ServiceFixture fixture;
    const fs::path console = fixture.folder / "console program";
    qel::test::write_file(console.string(), "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(console, fs::perms::owner_all);
    Controller controller({{"qelConsole", console.string()}}, std::chrono::seconds(2));
    EXPECT_EQ(controller.Enabled(), "1000");

    // mouseClick is used instead of Press so the dialog can be inspected while the action still
    // runs.
    QTest::mouseClick(controller.Button("Install"), Qt::LeftButton);
    // Busy is already true when the click returns, so the action has started and control came back
    // to the test.
    ASSERT_TRUE(controller.dialog.Busy());
    EXPECT_EQ(controller.dialog.findChild<QLabel *>("ServiceStatus")->text(), "正在安装服务，请稍候……");
    // Even after a Refresh every button stays disabled while an action runs.
    EXPECT_EQ(controller.Enabled(), "0000") << "no second action while one runs";
    // The window's event loop runs: timers fire, closing is refused.
    int ticks = 0;
    // Five ticks of a 50 ms timer within 1 s show the event loop is not blocked by the running
    // action.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    controller.dialog.reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 1000));
    // After reject() and the ticks the action is still running.
    EXPECT_TRUE(controller.dialog.Busy());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.dialog.Busy(); }, 30000));
    // Exactly one prompt reports the failure, the status line is cleared and install is offered
    // again because the service was never installed.
    ASSERT_EQ(controller.prompter.asked.size(), 1u);
    EXPECT_EQ(controller.prompter.LastText(), "安装服务“qelConsole”失败：“" + QString::fromStdString(console.string()) +
                                                  "”不是服务程序，它没有执行 --install 而是一直在运行，已被结束");
    EXPECT_EQ(controller.dialog.findChild<QLabel *>("ServiceStatus")->text(), "");
    EXPECT_EQ(controller.Enabled(), "1000");
}

TEST(ServiceDialog, AnActionThatFailsIsReported)
{
    // A missing program listed before a real service: install still runs for the real one, and the
    // single warning names the failing service and its path.
    ServiceFixture fixture;
    const ServiceEntry missing{"qelMissing", (fixture.folder / "qel missing").string()};
    Controller controller({missing, fixture.services[1]});
    EXPECT_EQ(controller.Enabled(), "1000");
    controller.Press("Install");
    fixture.Settle();
    EXPECT_EQ(fixture.Runs(), "qelUKeyService --install\n");
    ASSERT_EQ(controller.prompter.asked.size(), 1u);
    EXPECT_EQ(controller.prompter.asked[0].icon, Prompter::Icon::warning);
    const QString text = controller.prompter.LastText();
    EXPECT_TRUE(text.contains("安装服务“qelMissing”失败")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(missing.path))) << text.toStdString();

    // The refusing manager is driven through DescribeFailures directly; with the flag false the
    // text adds the administrator hint and carries the program's output, with true the hint is
    // left out.
    fixture.env.set("QEL_SERVICE_USER", "no-such-account-of-qel");
    const std::vector<ActionFailure> refused =
        RunServiceAction({fixture.services[0]}, ServiceAction::install, std::chrono::milliseconds(100));
    const QString said = DescribeFailures(ServiceAction::install, refused, false);
    EXPECT_TRUE(said.contains("服务状态没有改变，可能需要管理员权限")) << said.toStdString();
    EXPECT_TRUE(said.contains("CreateService failed (2)")) << said.toStdString();
    const QString as_root = DescribeFailures(ServiceAction::install, refused, true);
    EXPECT_TRUE(as_root.contains("服务状态没有改变")) << as_root.toStdString();
    EXPECT_FALSE(as_root.contains("管理员")) << "no guess about rights it has";
}

// A service that runs while what it starts keeps ending is not shown as
// simply running: the window says it restarts repeatedly, and why.
TEST(ServiceDialog, AServiceWhoseProgramKeepsEndingIsShownAsRestarting)
{
    // The variable is set only around install and start and unset before the dialog is built, so
    // the dialog does not read it from the test's environment.
    ServiceFixture fixture;
    const std::string note = "VelinMServiceWSnt ended 5 times in the last 60 s, last: ended with exit status 1";
    fixture.env.set("QEL_TEST_RESTARTING", note);
    fixture.Direct(0, ServiceAction::install);
    fixture.Direct(0, ServiceAction::start);
    fixture.env.unset("QEL_TEST_RESTARTING");
    Controller controller(fixture.services);
    // Waits up to 10 s for the manager to report the restarts before the buttons and the list are
    // checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QueryServiceRestarting("qelServiceWS").empty(); }, 10000));
    EXPECT_EQ(controller.Enabled(), "0010") << "it runs, and can be stopped";
    auto *list = controller.dialog.findChild<QTreeWidget *>("ServiceList");
    // Column 1 holds the state text, its tooltip the full note, and the status label repeats the
    // note after its own lead text.
    EXPECT_EQ(list->topLevelItem(0)->text(1), "正在运行，但反复重启");
    EXPECT_EQ(list->topLevelItem(0)->toolTip(1).toStdString(), note);
    EXPECT_EQ(controller.dialog.findChild<QLabel *>("ServiceStatus")->text(),
              "服务“qelServiceWS”在运行，但它启动的程序反复退出、被反复重启：" + QString::fromStdString(note));
    controller.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.dialog));
    SaveArtefact(controller.dialog.grab().toImage(), "service-controller-restarting.png");

    // The stop returns while the service may still be stopping: the list
    // follows at the window's next refresh.
    controller.Press("Stop");
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->topLevelItem(0)->text(1) == "已停止"; }, 10000))
        << list->topLevelItem(0)->text(1).toStdString();
    // Once the service reads stopped, the restart message is gone from the status label.
    EXPECT_EQ(controller.dialog.findChild<QLabel *>("ServiceStatus")->text(), "");
}

// One service installed and one not: each row shows its own state, in list order.
TEST(ServiceDialog, ScreenshotListsTheServicesWithTheirStates)
{
    ServiceFixture fixture;
    fixture.Direct(0, ServiceAction::install);
    Controller controller(fixture.services);
    // Called only for its Refresh, which fills the list.
    controller.Enabled();
    auto *list = controller.dialog.findChild<QTreeWidget *>("ServiceList");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "已停止");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "未安装");
    EXPECT_EQ(controller.dialog.findChild<QLabel *>("ServiceStatus")->text(), "");
    controller.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.dialog));
    SaveArtefact(controller.dialog.grab().toImage(), "service-controller.png");
}

} // namespace
