// Qt's own dialogs in the programs' language: the open dialog and the
// standard buttons of message boxes speak Chinese (Debian's Qt
// translations), and the open dialog offers PDF and OFD documents at once.
#include "desktop/logic/app/AppIdentity.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/logic/settings/SettingsKey.h"
#include "desktop/ui/shell/ShellDocument.h"

#include "QtTestSupport.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using qel::desktop::test::ScriptedPrompter;
using qel::desktop::test::WhenModalShows;

namespace {

// Finds a label by object name and returns its text, or a marker such as "(no lookInLabel)" when
// the dialog has no such child, so a missing label fails the expectation readably instead of
// crashing on a null pointer.
QString LabelText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(name);
    return label ? label->text() : QString("(no %1)").arg(name);
}

// Collects the texts of push buttons that would be visible inside the dialog, so hidden buttons
// the dialog owns are left out.
QStringList ButtonTexts(QWidget *dialog)
{
    QStringList texts;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isVisibleTo(dialog))
            texts << button->text();
    // Sorted so the comparison does not depend on child order: the open dialog's buttons always
    // compare as {"取消", "打开(&O)"}.
    texts.sort();
    return texts;
}

TEST(QtTexts, TheOpenDialogSpeaksChineseAndOffersPdfAndOfdAtOnce)
{
    AppIdentity identity = SealToolIdentity();
    ScriptedPrompter prompter;
    MainWindow window(identity, prompter, {600000, 600000, 0});
    DialogFileChooser files;
    ShellDocument document(window, files);

    QString filter, lookIn, fileName, fileType;
    QStringList filters, buttons;
    // Runs while the dialog is modal inside Trigger. Every value is read before reject(), which
    // ends the dialog and lets Trigger return.
    WhenModalShows([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_TRUE(dialog);
        filters = dialog->nameFilters();
        filter = dialog->selectedNameFilter();
        lookIn = LabelText(dialog, "lookInLabel");
        fileName = LabelText(dialog, "fileNameLabel");
        fileType = LabelText(dialog, "fileTypeLabel");
        buttons = ButtonTexts(dialog);
        // Gives the dialog time to paint before it is grabbed for the artefact image.
        QTest::qWait(100);
        qel::desktop::test::SaveArtefact(dialog->grab().toImage(), "open-dialog.png");
        dialog->reject();
    });
    window.Commands().Trigger(ID_FILE_OPEN);

    // The combined filter must be the one selected, so both kinds of file are listed at once.
    EXPECT_EQ(filter, "PDF/OFD 文件 (*.pdf *.ofd)");
    EXPECT_EQ(filters, (QStringList{"PDF/OFD 文件 (*.pdf *.ofd)", "PDF 文件 (*.pdf)", "OFD 文件 (*.ofd)"}));
    EXPECT_EQ(lookIn, "查找范围：");
    EXPECT_EQ(fileName, "文件名称(&N)：");
    EXPECT_EQ(fileType, "文件类型：");
    EXPECT_EQ(buttons, (QStringList{"取消", "打开(&O)"}));
}

TEST(QtTexts, MessageBoxButtonsSpeakChinese)
{
    MessageBoxPrompter prompter;
    QStringList buttons;
    WhenModalShows([&](QWidget *modal) {
        buttons = ButtonTexts(modal);
        // Rejecting the box ends Ask; only the button texts are checked, not the answer.
        static_cast<QMessageBox *>(modal)->reject();
    });
    prompter.Ask(nullptr, Prompter::Icon::question, "盖印通", "是否保存？", Prompter::Buttons::yesNoCancel);
    EXPECT_EQ(buttons, (QStringList{"取消", "否(&N)", "是(&Y)"}));
}

} // namespace
