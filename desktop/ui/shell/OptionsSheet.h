// "Options" (ID_TOOLS_OPTIONS): the sheet that customises the ribbon (which
// of its categories, panels and elements show) and the quick-access bar
// (its commands, their order, whether it sits below the ribbon). It edits a
// copy; the window takes the result after OK.
#ifndef QEL_DESKTOP_UI_OPTIONS_SHEET_H
#define QEL_DESKTOP_UI_OPTIONS_SHEET_H

#include "CommandSet.h"
#include "Ribbon.h"
#include "RibbonCommandGroups.h"
#include "desktop/logic/settings/RibbonCustomisation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>

namespace qel::desktop::ui {

class OptionsSheet : public QDialog {
    Q_OBJECT
public:
    enum Page { ribbonPage = 0, quickAccessPage = 1 };

    // groups: the command groups the quick-access page chooses from.
    OptionsSheet(const RibbonLayout &layout, CommandSet &commands, std::vector<CommandGroup> groups,
                 const RibbonCustomisation &current, RibbonCustomisation defaults, QWidget *parent = nullptr);

    void ShowPage(Page page);
    // The customisation as the sheet shows it now.
    RibbonCustomisation Result() const;

private:
    QWidget *MakeRibbonPage(const RibbonLayout &layout);
    QWidget *MakeQuickAccessPage();
    void ShowRibbon(const std::set<std::string> &hidden);
    void ShowGroup(int index);
    void ShowQuickAccess(const std::vector<int> &commands);
    QListWidgetItem *CommandItem(int id) const;
    void AddChosen();
    void RemoveChosen();
    void MoveChosen(int step);

    CommandSet &commands_;
    RibbonCustomisation defaults_;
    std::vector<CommandGroup> groups_;
    QTabWidget *pages_;
    QTreeWidget *ribbonItems_ = nullptr;
    QComboBox *groupChoice_ = nullptr;
    QListWidget *groupCommands_ = nullptr;
    QListWidget *quickAccess_ = nullptr;
    QCheckBox *below_ = nullptr;
};

} // namespace qel::desktop::ui

#endif
