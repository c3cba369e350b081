// The batch signing and batch verification dialogs on the offscreen
// platform, running real batches on the software key with their timers.
#include "desktop/logic/app/AppIdentity.h"
#include "desktop/ui/dialogs/AutoVerifyDialog.h"
#include "desktop/ui/gateway/BatchCommands.h"
#include "desktop/ui/shell/Ribbon.h"
#include "viewer/include/VelinDLL.h"
#include "desktop/logic/batch/CartoucheSealReader.h"
#include "coreface/CoreDocument.h"
#include "core/include/dllVelinM.h"
#include "tests/desktop/batch/BatchFixtures.h"
#include "desktop/ui/gateway/SignTemplateCommand.h"
#include "desktop/ui/dialogs/TemplateSignDialog.h"

#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QToolButton>
#include <QTest>

#include <deque>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using qel::desktop::test::ScriptedPrompter;

namespace {

// Caption handed to every dialog built here; the first template-signing prompt is checked to carry
// it unchanged.
constexpr char kCaption[] = "电子签章客户端";
// Seal name written into each template by WriteTemplate and expected back in the TemplateSeal
// entries that LoadTemplate returns.
constexpr char kSeal[] = "测试专用章";
// Timer interval in milliseconds given to each dialog and to BatchCommands, so the batch steps
// come every 20 ms and whole runs end well inside the 60-second waits.
constexpr int kTestTickMs = 20;

// FileChooser that answers open, save and folder requests from one queue and keeps the start path
// of each request, so a test can check where a browser would have opened.
struct ScriptedChooser : FileChooser {
    std::deque<QString> answers; // none left: cancelled
    // Start path of every request in call order, pushed even when the request ends as a cancel.
    std::vector<QString> starts;

    // All three overrides go through here: the start is recorded first, then the front answer is
    // popped; with the queue empty an empty QString comes back, which the callers take as a
    // cancel.
    QString Next(const QString &start)
    {
        starts.push_back(start);
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString OpenFile(QWidget *, const QString &, const QString &start, const QString &) override { return Next(start); }
    QString SaveFile(QWidget *, const QString &, const QString &start, const QString &, const QString &) override
    {
        return Next(start);
    }
    QString Folder(QWidget *, const QString &, const QString &start) override { return Next(start); }
};

// The picture goes into the folder named by QEL_TEST_ARTEFACT_DIR, created first if absent.
// Because ASSERT_TRUE sits in a void helper, a failed save returns from the helper and marks the
// test failed, but the calling test keeps running.
void SaveShot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    ASSERT_TRUE(widget.grab().toImage().save(folder + "/" + name));
}

// Gives a filesystem path the QString form the dialog fields hold, so expected field texts compare
// equal with what the dialogs set.
QString Path(const std::filesystem::path &path)
{
    return QString::fromStdString(path.string());
}

// input, output, dir, seals and WriteTemplate come from BatchFolderTest; this fixture adds the
// scripted prompter and chooser and a settings key that the dialogs read and write.
class BatchDialogs : public qel::desktop::test::BatchFolderTest {
protected:
    // Clicks the start button and waits for the run to end.
    static void RunToEnd(BatchDialog &dialog)
    {
        QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
        // The button showing the stop label right after the click proves the run started inside
        // the click handler; the wait then gives the timer-driven run up to a minute.
        ASSERT_EQ(dialog.StartButton()->text(), "停止");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Running(); }, 60000));
    }

    ScriptedPrompter prompter;
    ScriptedChooser chooser;
    // A test-only settings path, so the folders the dialogs remember are kept apart from other
    // settings.
    SettingsKey key{"SOFTWARE\\qel\\qelseal\\VelinMSignTool\\BatchDialogTest"};
};

TEST_F(BatchDialogs, TemplateSigningRunsOnItsTimerAndKeepsItsPaths)
{
    using qel::desktop::test::PlainPdf;
    // One two-page and two three-page PDFs. The template stamps pages 1 to 3, so the two-page file
    // is expected to fail and the other two to be signed, which gives the 2-succeeded/1-failed
    // summary checked below.
    qel::desktop::test::WriteBytes(input / "a-two.pdf", PlainPdf(2));
    qel::desktop::test::WriteBytes(input / "b-three.pdf", PlainPdf(3));
    qel::desktop::test::WriteBytes(input / "c-three.pdf", PlainPdf(3));
    const auto path = WriteTemplate({{1, 3, {500, 100, 613, 213}, kSeal}});
    // Settings are written before the dialog is built because the dialog fills its template and
    // input fields from them. The stale output value only becomes the start of the output browser;
    // the run later replaces it.
    key.Subkey("Template").Write("Template", path.string());
    key.Subkey("Template").Write("Input", input.string());
    key.Subkey("Template").Write("Output", "stale");

    TemplateSignDialog dialog(seals.Keys(), key, prompter, chooser, kCaption, nullptr, kTestTickMs);
    EXPECT_EQ(dialog.TemplatePath()->text(), Path(path));
    EXPECT_EQ(dialog.InputFolder()->text(), Path(input));
    // The output browser is answered with the real output folder.
    chooser.answers = {Path(output)};
    QTest::mouseClick(dialog.findChild<QWidget *>("OutputFolderBrowse"), Qt::LeftButton);
    EXPECT_EQ(chooser.starts, std::vector<QString>{"stale"}) << "the browser starts at the folder in the field";
    EXPECT_EQ(dialog.OutputFolder()->text(), Path(output));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Yes is queued for the yes/no confirmation that the start click brings up.
    prompter.answers = {Prompter::Answer::yes};
    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.StartButton()->text(), "停止");
    // Both reject() and Escape are tried during the run; the dialog must stay visible while a run
    // is active.
    dialog.reject();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "no closing while the run is active";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Running(); }, 60000));

    EXPECT_EQ(dialog.StartButton()->text(), "开始");
    EXPECT_EQ(dialog.SummaryLine()->text(), "模板签章完成：2个文件签章成功，1个文件签章失败！");
    EXPECT_EQ(dialog.StepLine()->text(), "模板签章完成！");
    // Two prompts in all: the confirmation at start and the information that some files failed.
    ASSERT_EQ(prompter.asked.size(), 2u);
    EXPECT_EQ(prompter.asked[0].buttons, Prompter::Buttons::yesNo);
    EXPECT_EQ(prompter.asked[0].caption, kCaption);
    EXPECT_TRUE(prompter.asked[0].text.startsWith("文件(")) << prompter.asked[0].text.toStdString();
    EXPECT_EQ(prompter.asked[1].text, "注意：\n有文件签章失败，请重试！！！");
    EXPECT_EQ(prompter.asked[1].icon, Prompter::Icon::information);
    EXPECT_EQ(key.Subkey("Template").Read("Output"), output.string()) << "written when the run starts";
    // The two three-page files were written to output; the two-page file is not checked.
    EXPECT_TRUE(std::filesystem::exists(output / "b-three.pdf"));
    EXPECT_TRUE(std::filesystem::exists(output / "c-three.pdf"));
    SaveShot(dialog, "template-sign-dialog.png");

    // With the run over, reject closes the dialog as usual.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible()) << "idle again: Cancel closes";
}

TEST_F(BatchDialogs, TemplateChoiceAndStartShowWhyTheyFail)
{
    // A template with empty list and annot arrays, which the dialog must refuse to load; the good
    // template holds a single seal on page 1.
    qel::test::write_file(dir.file("empty.template"), R"({"list":[],"annot":[]})");
    const auto good = WriteTemplate({{1, 1, {100, 100, 213, 213}, kSeal}});
    TemplateSignDialog dialog(seals.Keys(), key, prompter, chooser, kCaption, nullptr, kTestTickMs);
    // A previous value in the field shows that a failed choice empties it rather than restoring
    // it.
    dialog.TemplatePath()->setText("previous.template");

    // The three ChooseTemplate calls use up the empty template, then the good one, then an empty
    // queue that acts as a cancel.
    chooser.answers = {Path(dir.path() / "empty.template"), Path(good)};
    dialog.ChooseTemplate();
    EXPECT_EQ(dialog.TemplatePath()->text(), "") << "a template that does not load empties the field";
    EXPECT_EQ(prompter.LastText(), "不是有效的签章模板文件！");
    dialog.ChooseTemplate();
    EXPECT_EQ(dialog.TemplatePath()->text(), Path(good));
    dialog.ChooseTemplate();
    EXPECT_EQ(dialog.TemplatePath()->text(), Path(good)) << "cancelled: the field stays";
    // Only the failed load prompted; the good load and the cancel are silent.
    EXPECT_EQ(prompter.asked.size(), 1u);

    // The same folder for input and output is refused before any run starts: an information
    // prompt, no run, and the button still on the start label.
    dialog.InputFolder()->setText(Path(input));
    dialog.OutputFolder()->setText(Path(input));
    dialog.StartOrStop();
    EXPECT_EQ(prompter.LastText(), "输出路径不能与输入路径相同！");
    EXPECT_EQ(prompter.asked.back().icon, Prompter::Icon::information);
    EXPECT_FALSE(dialog.Running());
    EXPECT_EQ(dialog.StartButton()->text(), "开始");
}

TEST_F(BatchDialogs, VerificationStopsOnDemandAndRunsAgain)
{
    // Each of the three inputs is signed by SignWithCore from one blank page, with one seal on
    // page 1.
    qel::desktop::test::WriteBytes(dir.path() / "blank.pdf", qel::desktop::test::PlainPdf(1));
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
        qel::desktop::test::SignWithCore(seals, dir.path() / "blank.pdf", input / name, {{1, 1, {100, 100, 213, 213}}});
    AutoVerifyDialog dialog(seals.Keys(), key, prompter, chooser, kCaption, nullptr, kTestTickMs);
    dialog.InputFolder()->setText(Path(input));
    dialog.OutputFolder()->setText(Path(output));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    // The first result file, a.json, appearing shows the run is under way; the second click then
    // stops it, Running is false at once, and the summary reports an interruption.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(output / "a.json"); }, 60000));
    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.Running());
    EXPECT_TRUE(dialog.SummaryLine()->text().startsWith("自动化验章中断："))
        << dialog.SummaryLine()->text().toStdString();

    // A second, full run from the same dialog after the stop covers all three files again.
    RunToEnd(dialog);
    EXPECT_EQ(dialog.SummaryLine()->text(), "自动化验章完成：3个文件验章成功，0个文件验章失败！");
    EXPECT_EQ(dialog.StepLine()->text(), "验章结果输出完成！");
    EXPECT_TRUE(prompter.asked.empty());
    // The folders are saved under the AutoVerify subkey, and a dialog built afresh on the same key
    // reads the output folder back.
    EXPECT_EQ(key.Subkey("AutoVerify").Read("Input"), input.string());
    AutoVerifyDialog reopened(seals.Keys(), key, prompter, chooser, kCaption, nullptr, kTestTickMs);
    EXPECT_EQ(reopened.OutputFolder()->text(), Path(output));
    SaveShot(dialog, "auto-verify-dialog.png");
}

TEST_F(BatchDialogs, TemplateCommandSavesTheTemplateAndReportsMissingPictures)
{
    // Three-page model with one seal on page 3.
    qel::desktop::test::WriteBytes(dir.path() / "blank.pdf", qel::desktop::test::PlainPdf(3));
    qel::desktop::test::SignWithCore(seals, dir.path() / "blank.pdf", dir.path() / "model.pdf",
                                     {{3, 3, {100, 200, 213, 313}}});
    qel::coreface::CoreDocument model;
    // open returns the page count, 3 here.
    ASSERT_EQ(model.open(dir.path() / "model.pdf"), 3);
    qel::test::write_png(dir.file("seal.png"), 40, 40, {200, 0, 0});
    // An image annotation named lost is added from a generated 40×40 PNG. Nothing in this test
    // writes into dir/pictures, so its picture is not found there and a notice is expected, while
    // the template is still saved.
    dllVelinMImageAdd(model.get(), 1, 200, 200, "lost", dir.file("seal.png").c_str());
    CoreTemplateSource source(model);
    CartoucheSealReader reader;

    // The chooser queue is empty, so this save is a cancel: false is returned, nothing is
    // prompted, and the chooser was started at a default name inside the folder given as the last
    // argument.
    EXPECT_FALSE(SaveSigningTemplate(nullptr, chooser, prompter, kCaption, source, reader, dir.path() / "pictures",
                                     Path(dir.path())));
    EXPECT_EQ(chooser.starts, std::vector<QString>{Path(dir.path() / "新建模板")});
    EXPECT_TRUE(prompter.asked.empty()) << "cancelled: nothing written, nothing said";

    chooser.answers = {Path(output / "model.template")};
    EXPECT_TRUE(SaveSigningTemplate(nullptr, chooser, prompter, kCaption, source, reader, dir.path() / "pictures",
                                    Path(dir.path())));
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.LastText(), "未找到图像批注文件，建议在原签章和批注的电脑上执行本操作！");
    // The template is loaded with a check that returns true for any string it is given.
    const LoadedTemplate loaded = LoadTemplate(output / "model.template", [](std::string_view) { return true; });
    ASSERT_EQ(loaded.error, TemplateError::none);
    // x stays as signed, while each new y is 842 minus the opposite old y: 842−313=529 and
    // 842−200=642.
    EXPECT_EQ(loaded.entries.seals, (std::vector<TemplateSeal>{{3, 3, {100, 529, 213, 642}, kSeal}}));
    ASSERT_EQ(loaded.entries.annots.size(), 1u) << "written all the same";
    // The annotation's picture file is its name with .png added.
    EXPECT_EQ(loaded.entries.annots[0].file, "lost.png");

    // A target inside a folder that does not exist makes the save fail with its own message.
    chooser.answers = {Path(dir.path() / "no-folder" / "model.template")};
    EXPECT_FALSE(SaveSigningTemplate(nullptr, chooser, prompter, kCaption, source, reader, dir.path() / "pictures",
                                     Path(dir.path())));
    EXPECT_EQ(prompter.LastText(), "签章模板保存失败！");
}

TEST_F(BatchDialogs, CommandsAreBoundButNeverEnabledAndOpenWhatTheyName)
{
    const AppIdentity identity = GatewayClientIdentity();
    // The viewer getter handed to BatchCommands returns this local pointer, which stays null until
    // a document is opened further down.
    MainWindow window(identity, prompter, {60000, 60000, 0});
    viewer_session *viewer = nullptr;
    BatchCommands commands({window, seals.Seals(), seals, chooser, key, [&] { return viewer; }, dir.path(),
                            kTestTickMs});

    window.Commands().Refresh();
    // After Refresh each of the three commands has an action, but it stays disabled and sits on no
    // ribbon button or menu, so only the direct calls below reach them.
    for (const int id : {IDC_TEMPLATE_SIGN, IDC_AUTO_VERIFY, IDC_SIGN_TEMPLATE}) {
        QAction *action = window.Commands().Action(id);
        ASSERT_TRUE(action) << id;
        EXPECT_FALSE(action->isEnabled()) << id;
        for (const QToolButton *button : window.RibbonBar()->findChildren<QToolButton *>())
            EXPECT_NE(button->defaultAction(), action) << id;
        for (const QMenu *menu : window.findChildren<QMenu *>())
            EXPECT_FALSE(menu->actions().contains(action)) << id;
    }

    // Input is preset so the dialog that the command opens can be seen to read the same key.
    key.Subkey("Template").Write("Input", input.string());
    QString opened, input_field;
    // The callback records which modal appeared and its input field, then rejects it so that
    // RunTemplateSigning can return.
    qel::desktop::test::WhenModalShows([&](QWidget *modal) {
        opened = modal->objectName();
        input_field = static_cast<TemplateSignDialog *>(modal)->InputFolder()->text();
        static_cast<QDialog *>(modal)->reject();
    });
    commands.RunTemplateSigning();
    EXPECT_EQ(opened, "TemplateSignDialog");
    EXPECT_EQ(input_field, Path(input)) << "with the client's settings";
    qel::desktop::test::WhenModalShows([&](QWidget *modal) {
        opened = modal->objectName();
        static_cast<QDialog *>(modal)->reject();
    });
    commands.RunAutoVerify();
    EXPECT_EQ(opened, "AutoVerifyDialog");

    // While the viewer is still null, WriteTemplate asks for no file.
    commands.WriteTemplate();
    EXPECT_TRUE(chooser.starts.empty()) << "no document, nothing asked";
    qel::desktop::test::WriteBytes(dir.path() / "blank.pdf", qel::desktop::test::PlainPdf(1));
    qel::desktop::test::SignWithCore(seals, dir.path() / "blank.pdf", dir.path() / "model.pdf",
                                     {{1, 1, {100, 100, 213, 213}}});
    viewer = VelinDllInit("BatchDialogs");
    // A viewer session on a one-page model signed on page 1; 0 is the result expected from a
    // successful open.
    ASSERT_EQ(VelinDllOpen(viewer, nullptr, (dir.path() / "model.pdf").c_str()), 0);
    chooser.answers = {Path(output / "model.template")};
    commands.WriteTemplate();
    // The session is closed before the template is read back from disk.
    VelinDllClose(viewer);
    VelinDllExit(&viewer);
    const LoadedTemplate loaded = LoadTemplate(output / "model.template", [](std::string_view) { return true; });
    ASSERT_EQ(loaded.error, TemplateError::none);
    // 842−213=629 and 842−100=742, the same y rule as the rectangle in the previous test.
    EXPECT_EQ(loaded.entries.seals, (std::vector<TemplateSeal>{{1, 1, {100, 629, 213, 742}, kSeal}}));
}

} // namespace
