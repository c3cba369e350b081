// The controller's window on the offscreen platform, over the fake service
// under our supervisor: which buttons each state enables, what pressing one
// runs, and what it reports.
#include "ServiceControlDialog.h"
#include "ServiceFixture.h"

#include "../ui/QtTestSupport.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QPushButton>
#include <QTest>

using namespace desktop;
using namespace desktop::ui;
using desktop::test::ScriptedPrompter;
using desktop::test::ServiceFixture;
using ::testing::HasSubstr;

namespace {

struct Controller {
    explicit Controller(std::vector<ServiceEntry> services) : dialog(std::move(services), prompter) {}

    QPushButton *Button(const char *name) { return dialog.findChild<QPushButton *>(name); }

    // install, start, stop, uninstall after one refresh.
    std::string Enabled()
    {
        dialog.Refresh();
        std::string enabled;
        for (const char *name : {"Install", "Start", "Stop", "Uninstall"})
            enabled += Button(name)->isEnabled() ? '1' : '0';
        return enabled;
    }

    void Press(const char *name) { QTest::mouseClick(Button(name), Qt::LeftButton); }

    ScriptedPrompter prompter;
    ServiceControlDialog dialog;
};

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
    EXPECT_TRUE(controller.prompter.asked.empty());

    controller.Press("Start");
    // Each start runs the service itself (the lines without an argument).
    EXPECT_EQ(fixture.Runs(), "qelServiceWS --start\nqelServiceWS\nqelUKeyService --start\nqelUKeyService\n");
    EXPECT_EQ(controller.Enabled(), "0010");
}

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

TEST(ServiceDialog, AnEmptyListDisablesEveryButton)
{
    ServiceFixture fixture;
    Controller controller({});
    EXPECT_EQ(controller.Enabled(), "0000");
    QTest::qWait(1100);
    EXPECT_EQ(controller.Enabled(), "0000");
    for (const char *name : {"Install", "Start", "Stop", "Uninstall"})
        controller.Press(name);
    EXPECT_EQ(fixture.Runs(), "");
}

TEST(ServiceDialog, AnActionThatFailsIsReported)
{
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

    fixture.env.set("QEL_SERVICE_USER", "no-such-account-of-qel");
    const std::vector<ActionFailure> refused = RunServiceAction({fixture.services[0]}, ServiceAction::install,
                                                                std::chrono::milliseconds(100));
    const QString said = DescribeFailures(ServiceAction::install, refused);
    EXPECT_TRUE(said.contains("服务状态没有改变")) << said.toStdString();
    EXPECT_TRUE(said.contains("CreateService failed (2)")) << said.toStdString();
}

TEST(ServiceDialog, Screenshot)
{
    ServiceFixture fixture;
    fixture.Direct(0, ServiceAction::install);
    Controller controller(fixture.services);
    controller.Enabled();
    controller.dialog.show();
    QTest::qWait(50);
    const QImage shot = controller.dialog.grab().toImage();
    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/service-controller.png"));
}

} // namespace
