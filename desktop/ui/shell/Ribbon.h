// The ribbon of the desktop programs: a strip of category tabs whose pages
// hold panels of tool buttons, built from a table; every button is a view of
// a command of the CommandSet. Above the tabs sit the application menu, the
// quick-access buttons and the look menu. What the options sheet changes
// (the quick-access commands and where they sit, items hidden) is applied
// to it as a whole.
#ifndef QEL_DESKTOP_UI_RIBBON_H
#define QEL_DESKTOP_UI_RIBBON_H

#include "CommandSet.h"
#include "desktop/logic/settings/RibbonCustomisation.h"

#include <QHBoxLayout>
#include <QHash>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <vector>

namespace qel::desktop::ui {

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

// The gateway signing client's ribbon (ProgramProfile derives the seal
// tool's).
const RibbonLayout &GatewayClientRibbon();

// The quick-access commands of the layout, nothing hidden.
RibbonCustomisation DefaultCustomisation(const RibbonLayout &layout);

class Ribbon : public QWidget {
    Q_OBJECT
public:
    // Where a customisation request wants the options sheet opened.
    enum class Customise { ribbon, quickAccess };

    Ribbon(const RibbonLayout &layout, CommandSet &commands, QWidget *parent = nullptr);

    QTabBar *Tabs() const { return tabs_; }
    // The recent-files submenu of the application menu.
    QMenu *RecentFilesMenu() const { return recent_; }

    // Shows the customisation's quick-access commands in its place and hides
    // its items; the ribbon's minimum width follows what is left.
    void Apply(const RibbonCustomisation &customisation);
    // The quick-access bar's commands, left to right, and whether it sits
    // below the ribbon.
    std::vector<int> QuickAccess() const;
    bool QuickAccessBelow() const { return below_; }
    // The widget of a category ("c"), panel ("c.p") or element ("c.p.e"),
    // null for none.
    QWidget *Item(const QString &key) const { return items_.value(key); }

signals:
    // The customise notification: the context menu of the ribbon or the
    // quick-access bar's own menu asks for the options sheet.
    void CustomiseRequested(Customise page);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QWidget *MakePanel(const RibbonPanel &panel, const QString &key, CommandSet &commands);

    CommandSet &commands_;
    QTabBar *tabs_;
    QStackedWidget *pages_;
    QMenu *recent_ = nullptr;
    QHBoxLayout *top_;
    QHBoxLayout *bottom_;
    QWidget *quickBar_;
    QHBoxLayout *quickButtons_;
    QMenu *context_ = nullptr;
    bool below_ = false;
    QHash<QString, QWidget *> items_;
    // The line after each panel, hidden with it.
    QHash<QString, QWidget *> panelLines_;
};

} // namespace qel::desktop::ui

#endif
