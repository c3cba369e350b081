// The options sheet of the shell: the command groups its quick-access page
// offers, the ribbon's customise requests that open it, and what it changes
// kept in the settings store for the next start until a reset.
#include "desktop/logic/app/AppIdentity.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/ui/shell/OptionsSheet.h"
#include "desktop/logic/settings/SettingsKey.h"

#include "QtTestSupport.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <map>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using qel::desktop::test::ModalScript;
using qel::desktop::test::ScriptedPrompter;

namespace {

// The gateway client's window over a framework key of its own, so what the
// sheet keeps stays with these tests.
struct Shell {
    // A framework key of its own keeps what these tests save apart from the gateway client's
    // settings, and a later Shell built with the same key reads back what an earlier one kept.
    static AppIdentity Identity()
    {
        AppIdentity identity = GatewayClientIdentity();
        identity.frameworkKey = "Software\\qel\\tests\\OptionsSheet";
        return identity;
    }
    AppIdentity identity = Identity();
    ScriptedPrompter prompter;
    // Very long timings keep the window's timed work from running while a sheet is scripted.
    MainWindow window{identity, prompter, {600000, 600000, 0}};
};

template <typename T>
T *Child(QWidget *parent, const char *name)
{
    // Records a failure naming the child when it is missing, and returns null in that case.
    T *child = parent->findChild<T *>(name);
    EXPECT_TRUE(child) << name;
    return child;
}

// Reads the command id each row keeps under Qt::UserRole, in row order.
std::vector<int> Ids(const QListWidget *list)
{
    std::vector<int> ids;
    for (int row = 0; row < list->count(); ++row)
        ids.push_back(list->item(row)->data(Qt::UserRole).toInt());
    return ids;
}

// Makes current the row whose stored id matches. If several rows match, the last one wins, and an
// id that is absent leaves the current row as it was.
void Choose(QListWidget *list, int id)
{
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toInt() == id)
            list->setCurrentRow(row);
}

void Click(QWidget *sheet, const char *button)
{
    QTest::mouseClick(Child<QPushButton>(sheet, button), Qt::LeftButton);
}

void PressOk(QWidget *sheet)
{
    // An ASSERT inside a void helper returns only from the helper, and the test goes on.
    auto *buttons = sheet->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(buttons);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Walks the whole tree, depth first, for the item whose stored key matches; a key that is absent
// is reported as a failure and gives null.
QTreeWidgetItem *RibbonItem(QWidget *sheet, const QString &key)
{
    for (QTreeWidgetItemIterator it(Child<QTreeWidget>(sheet, "RibbonItems")); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    ADD_FAILURE() << key.toStdString();
    return nullptr;
}

// The quick-access ids the sheet shows for a fresh settings key and again after a reset.
const std::vector<int> kDefaultQuickAccess = {57600, 57601, 57603, 57609, 57643};

} // namespace

TEST(OptionsSheet, TheQuickAccessPageOffersTheThreeCommandGroups)
{
    Shell shell;
    QStringList groups;
    std::map<QString, std::vector<int>> members;
    int page = -1;
    // The scripted step runs on the sheet once it is open. It reads everything it needs and closes
    // with reject(), so nothing is kept.
    ModalScript script({[&](QWidget *sheet) {
        EXPECT_EQ(sheet->objectName(), "OptionsSheet");
        page = Child<QTabWidget>(sheet, "OptionsPages")->currentIndex();
        auto *choice = Child<QComboBox>(sheet, "CommandGroups");
        // Choosing each group refills GroupCommands, so the list is read after every
        // setCurrentIndex.
        for (int k = 0; k < choice->count(); ++k) {
            choice->setCurrentIndex(k);
            groups << choice->currentText();
            members[choice->currentText()] = Ids(Child<QListWidget>(sheet, "GroupCommands"));
        }
        EXPECT_EQ(Ids(Child<QListWidget>(sheet, "QuickAccessCommands")), kDefaultQuickAccess);
        static_cast<QDialog *>(sheet)->reject();
    }});
    // The ribbon's customise request opens the sheet on its quick-access page.
    shell.window.RibbonBar()->findChild<QAction *>("CustomiseQuickAccess")->trigger();
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_EQ(page, OptionsSheet::quickAccessPage);

    EXPECT_EQ(groups, (QStringList{"Popular Commands", "Commands not in the Ribbon", "All Commands"}));
    EXPECT_EQ(members["Popular Commands"], (std::vector<int>{57600, 57601, 57603, 57609, 57608, 57643}));

    const std::vector<int> &notInRibbon = members["Commands not in the Ribbon"];
    const std::vector<int> &all = members["All Commands"];
    const auto has = [](const std::vector<int> &ids, int id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // The first set of ids must be offered as not in the ribbon, and the second set must not be.
    for (int id : {57600, 57608, 57609, 57643, 32881, 32872, 32891})
        EXPECT_TRUE(has(notInRibbon, id)) << id;
    for (int id : {57601, 57603, 32866, 1053, 1055, 32849, 57664})
        EXPECT_FALSE(has(notInRibbon, id)) << id << " is in the ribbon";
    // Every command except 1141 and 1088 appears under All Commands, and those two must not. Every
    // member of the not-in-the-ribbon group must also appear under All Commands.
    for (const CommandInfo &command : GatewayClientCommands()) {
        const bool typed = command.id == 1141 || command.id == 1088;
        EXPECT_EQ(has(all, command.id), !typed) << command.name;
        if (has(notInRibbon, command.id)) {
            EXPECT_TRUE(has(all, command.id)) << command.name;
        }
    }
}

TEST(OptionsSheet, ChangesAreKeptForTheNextStartUntilAReset)
{
    // The default list with 32881 added: adding it at the end and moving it up once puts it
    // between 57609 and 57643.
    const std::vector<int> changed = {57600, 57601, 57603, 57609, 32881, 57643};
    {
        // Each block's Shell is destroyed at its closing brace, so the next Shell starts afresh
        // and reads only what was saved under the shared key.
        Shell first;
        // "Options" opens the sheet on its ribbon page.
        int page = -1;
        ModalScript script({[&](QWidget *sheet) {
            page = Child<QTabWidget>(sheet, "OptionsPages")->currentIndex();
            Child<QTabWidget>(sheet, "OptionsPages")->setCurrentIndex(OptionsSheet::quickAccessPage);
            // Index 2 is All Commands, which the first test shows includes 32881.
            Child<QComboBox>(sheet, "CommandGroups")->setCurrentIndex(2);
            Choose(Child<QListWidget>(sheet, "GroupCommands"), 32881);
            Click(sheet, "AddCommand");
            Click(sheet, "MoveUp");
            Child<QCheckBox>(sheet, "QuickAccessBelow")->setChecked(true);
            RibbonItem(sheet, "0.3")->setCheckState(0, Qt::Unchecked);
            // The short waits let the sheet lay out and paint before it is grabbed.
            QTest::qWait(50);
            qel::desktop::test::SaveArtefact(sheet->grab().toImage(), "options-sheet.png");
            Child<QTabWidget>(sheet, "OptionsPages")->setCurrentIndex(OptionsSheet::ribbonPage);
            QTest::qWait(50);
            qel::desktop::test::SaveArtefact(sheet->grab().toImage(), "options-sheet-ribbon.png");
            PressOk(sheet);
        }});
        first.window.Commands().Trigger(ID_TOOLS_OPTIONS);
        EXPECT_EQ(script.Left(), 0u);
        // Options opens on the ribbon page, while the ribbon's customise requests open on the
        // quick-access page.
        EXPECT_EQ(page, OptionsSheet::ribbonPage);
        EXPECT_EQ(first.window.RibbonBar()->QuickAccess(), changed);
        EXPECT_TRUE(first.window.RibbonBar()->QuickAccessBelow());
        // isVisibleTo checks against the ribbon, so the hidden item can be confirmed without
        // showing the window.
        EXPECT_FALSE(first.window.RibbonBar()->Item("0.3")->isVisibleTo(first.window.RibbonBar()));
        first.window.show();
        QTest::qWait(50);
        qel::desktop::test::SaveArtefact(first.window.grab().toImage(), "options-customised-window.png");
    }
    {
        Shell restarted;
        Ribbon *ribbon = restarted.window.RibbonBar();
        EXPECT_EQ(ribbon->QuickAccess(), changed);
        EXPECT_TRUE(ribbon->QuickAccessBelow());
        EXPECT_FALSE(ribbon->Item("0.3")->isVisibleTo(ribbon));
        // Only the unchecked item stays hidden after the restart; its neighbour 0.2 is still
        // visible.
        EXPECT_TRUE(ribbon->Item("0.2")->isVisibleTo(ribbon));

        ModalScript script({[&](QWidget *sheet) {
            EXPECT_EQ(Ids(Child<QListWidget>(sheet, "QuickAccessCommands")), changed);
            EXPECT_EQ(RibbonItem(sheet, "0.3")->checkState(0), Qt::Unchecked);
            // The two reset buttons bring back the default list and clear the below-ribbon choice
            // in the sheet; OK then applies this to the ribbon.
            Click(sheet, "ResetQuickAccess");
            Click(sheet, "ResetRibbon");
            EXPECT_EQ(Ids(Child<QListWidget>(sheet, "QuickAccessCommands")), kDefaultQuickAccess);
            EXPECT_FALSE(Child<QCheckBox>(sheet, "QuickAccessBelow")->isChecked());
            PressOk(sheet);
        }});
        ribbon->findChild<QAction *>("CustomiseRibbon")->trigger();
        EXPECT_EQ(script.Left(), 0u);
        EXPECT_EQ(ribbon->QuickAccess(), kDefaultQuickAccess);
    }
    Shell afterReset;
    EXPECT_EQ(afterReset.window.RibbonBar()->QuickAccess(), kDefaultQuickAccess);
    EXPECT_FALSE(afterReset.window.RibbonBar()->QuickAccessBelow());
    EXPECT_TRUE(afterReset.window.RibbonBar()->Item("0.3")->isVisibleTo(afterReset.window.RibbonBar()));
    // After a reset to the defaults, no QuickAccess value is left under the key, so the next start
    // takes the defaults from the program.
    EXPECT_FALSE(SettingsKey(Shell::Identity().frameworkKey).Subkey("Settings").Subkey("RibbonBar").Read("QuickAccess"))
        << "the defaults keep nothing";
}
