// The ribbon of the desktop programs: a strip of category tabs whose pages
// hold panels of tool buttons, built from a table; every button is a view of
// a command of the CommandSet. Above the tabs sit the application menu, the
// quick-access buttons and the look menu.
#ifndef QEL_DESKTOP_UI_RIBBON_H
#define QEL_DESKTOP_UI_RIBBON_H

#include "CommandSet.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>

#include <vector>

namespace desktop::ui {

struct RibbonElement {
    enum Kind { button, combo, edit, inert } kind;
    int id;
    const char *label = nullptr; // inert elements only
};

struct RibbonPanel {
    const char *title;
    std::vector<RibbonElement> elements;
};

struct RibbonCategory {
    const char *title;
    std::vector<RibbonPanel> panels;
};

struct RibbonLayout {
    std::vector<int> applicationMenu; // 0: separator, -1: the recent-files item
    std::vector<int> quickAccess;
    std::vector<int> lookMenu;
    std::vector<RibbonCategory> categories;
};

// The ribbon of the program being built (see ClientCommands).
const RibbonLayout &ClientRibbon();

class Ribbon : public QWidget {
    Q_OBJECT
public:
    Ribbon(const RibbonLayout &layout, CommandSet &commands, QWidget *parent = nullptr);

    QTabBar *Tabs() const { return tabs_; }
    // The recent-files submenu of the application menu.
    QMenu *RecentFilesMenu() const { return recent_; }

private:
    QWidget *MakePanel(const RibbonPanel &panel, CommandSet &commands);

    QTabBar *tabs_;
    QStackedWidget *pages_;
    QMenu *recent_ = nullptr;
};

} // namespace desktop::ui

#endif
