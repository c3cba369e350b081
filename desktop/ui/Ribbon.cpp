/*
 * Builds the ribbon widget from a static table. ClientRibbon returns the table, whose panels
 * depend on the QEL_SEAL_TOOL build switch. The Ribbon constructor turns the table's application
 * menu, quick-access ids and look menu into tool buttons and menus, then adds one tab and one
 * stacked page per category; MakePanel builds each panel's controls. Every control is tied to the
 * action the CommandSet returns for its id, and the tab bar's current index selects the stacked
 * page.
 */
#include "Ribbon.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace desktop::ui {

const RibbonLayout &ClientRibbon()
{
    using E = RibbonElement;
    // Two categories share this panel table; each use still builds its own widgets from it.
    static const std::vector<E> pagePanel = {
        {E::button, 1106}, {E::button, 1108}, {E::combo, 1141}, {E::button, 1110}, {E::button, 1112},
        {E::inert, 1135, "页"},
    };
    // The function-local static is built on the first call, and every call returns the same
    // object. Its fields are, in order: application menu, quick access, look menu, categories.
    static const RibbonLayout layout = {
        {57603, 57604, 57601, 57602, -1, 57607, 0, 57665},
        {57600, 57601, 57603, 57609, 57643},
        {32831, 32832, 32833, 32834, 0, 32837, 32838, 32839, 0, 32840, 0, 32844, 32845, 32846, 0, 32847, 32848,
         32849, 32850, 0, 57664},
        {
            {"电子印章",
             {
#if QEL_SEAL_TOOL
                 {"管理", {{E::button, 32792}, {E::button, 32875}, {E::button, 32873}}},
                 {"一般", {{E::button, 1103}, {E::button, 1104}, {E::button, kPreviewMultipageCommand}}},
                 {"签章/验章", {{E::button, 1053}, {E::button, 1054}, {E::button, 1055}, {E::button, 1056}}},
#else
                 {"管理", {{E::button, 32792}, {E::button, 32875}, {E::button, 32873}, {E::button, 32892}, {E::button, 1230}}},
                 {"一般", {{E::button, 1103}, {E::button, 1104}, {E::button, kPreviewMultipageCommand}}},
                 {"签章/验章",
                  {{E::button, 1053}, {E::button, 1054}, {E::button, 1221}, {E::button, 1055}, {E::button, 1056}}},
#endif
                 {"页面", pagePanel},
             }},
            {"视图",
             {
                 {"显示/隐藏", {{E::button, 32791}, {E::button, 32860}, {E::button, 59393}}},
                 {"页面", pagePanel},
                 {"显示比例",
                  {{E::button, 1060}, {E::button, 1074}, {E::button, 1064}, {E::button, 1075}, {E::button, 1077}}},
                 {"旋转", {{E::button, 1079}, {E::button, 1081}}},
             }},
            {"工具",
             {
                 {"辅助",
                  {{E::button, 1090}, {E::button, kPreviewMultipageCommand}, {E::button, 1092},
                   {E::button, kStandardizationCommand}}},
                 {"查找", {{E::button, 1085}, {E::edit, 1088}, {E::button, 1087}}},
#if QEL_SEAL_TOOL
                 {"操作", {{E::button, 1104}, {E::button, 1056}}},
#else
                 {"操作", {{E::button, 1210}, {E::button, 1212}, {E::button, 1104}, {E::button, 1056}}},
#endif
             }},
        },
    };
    return layout;
}

namespace {
// Zero adds a separator. Ids for which the CommandSet returns no action are skipped without a
// trace.
void FillMenu(QMenu *menu, const std::vector<int> &ids, CommandSet &commands)
{
    for (int id : ids) {
        if (id == 0)
            menu->addSeparator();
        else if (QAction *action = commands.Action(id))
            menu->addAction(action);
    }
}
} // namespace

Ribbon::Ribbon(const RibbonLayout &layout, CommandSet &commands, QWidget *parent)
    : QWidget(parent), tabs_(new QTabBar(this)), pages_(new QStackedWidget(this))
{
    setObjectName("Ribbon");
    auto *top = new QHBoxLayout;
    top->setContentsMargins(4, 2, 4, 0);
    top->setSpacing(2);

    auto *application = new QToolButton(this);
    application->setObjectName("RibbonApplicationButton");
    application->setText("系统");
    application->setPopupMode(QToolButton::InstantPopup);
    auto *appMenu = new QMenu(application);
    // A -1 entry opens the recent-files submenu. Without one, recent_ stays null and
    // RecentFilesMenu returns null; with two, the later submenu is the one kept.
    for (int id : layout.applicationMenu) {
        if (id == -1) {
            recent_ = appMenu->addMenu("历史");
            recent_->setObjectName("RecentFilesMenu");
        } else if (id == 0) {
            appMenu->addSeparator();
        } else if (QAction *action = commands.Action(id)) {
            appMenu->addAction(action);
        }
    }
    application->setMenu(appMenu);
    top->addWidget(application);

    // Each id becomes an icon-only, flat button showing its action.
    for (int id : layout.quickAccess) {
        auto *button = new QToolButton(this);
        button->setDefaultAction(commands.Action(id));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        top->addWidget(button);
    }
    top->addSpacing(12);

    // Tabs keep their own width instead of filling the bar, with no base line under them.
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    // Tabs and pages are added in the same loop, so tab i always matches page i. The connection
    // below relies on that.
    for (const RibbonCategory &category : layout.categories) {
        tabs_->addTab(QString::fromUtf8(category.title));
        auto *page = new QWidget(pages_);
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(0);
        for (const RibbonPanel &panel : category.panels) {
            row->addWidget(MakePanel(panel, commands));
            // A sunken vertical line follows every panel, the last one included.
            auto *line = new QFrame(page);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            row->addWidget(line);
        }
        // The stretch keeps panels to the left when the page is wider than they are.
        row->addStretch(1);
        pages_->addWidget(page);
    }
    // The tab bar takes the stretch, which pushes the look button to the right end.
    top->addWidget(tabs_, 1);

    auto *looks = new QToolButton(this);
    looks->setObjectName("RibbonLookButton");
    looks->setText("界面主题");
    looks->setPopupMode(QToolButton::InstantPopup);
    auto *lookMenu = new QMenu(looks);
    FillMenu(lookMenu, layout.lookMenu, commands);
    looks->setMenu(lookMenu);
    top->addWidget(looks);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(top);
    column->addWidget(pages_);
    // The stack shows the page at the tab's index. With categories A and B, picking tab 1 shows
    // B's page.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    setAutoFillBackground(true);
    // The main window goes no narrower than this.
    setMinimumWidth(minimumSizeHint().width());
}

// Each panel is a column: a row of controls over a greyed, centred title.
QWidget *Ribbon::MakePanel(const RibbonPanel &panel, CommandSet &commands)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(6, 2, 6, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(1);
    for (const RibbonElement &element : panel.elements) {
        QAction *action = commands.Action(element.id);
        switch (element.kind) {
        case RibbonElement::button: {
            auto *button = new QToolButton(box);
            button->setDefaultAction(action);
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(32, 32));
            // Icon, style and size are set before the size hint is read below. A hint of 40×70
            // becomes a minimum of 52×70; one of 80×70 stays as it is.
            button->setAutoRaise(true);
            // Never narrower than its label: a narrow window keeps the
            // ribbon whole instead of squeezing labels into each other.
            button->setMinimumSize(button->sizeHint().expandedTo(QSize(52, 0)));
            row->addWidget(button);
            break;
        }
        case RibbonElement::combo: {
            auto *combo = new QComboBox(box);
            // The combo copies the action's object name and follows its enabled state through
            // changed(), so disabling the command disables the combo too.
            combo->setObjectName(action->objectName());
            combo->setEditable(true);
            combo->setMinimumContentsLength(4);
            combo->setEnabled(action->isEnabled());
            connect(action, &QAction::changed, combo, [combo, action] { combo->setEnabled(action->isEnabled()); });
            // Choosing an entry triggers the action; the chosen text is not passed along.
            connect(combo, &QComboBox::activated, action, &QAction::trigger);
            row->addWidget(combo, 0, Qt::AlignVCenter);
            break;
        }
        case RibbonElement::edit: {
            auto *edit = new QLineEdit(box);
            // The edit only borrows the action's name and text as a placeholder; it is not
            // connected to the action.
            edit->setObjectName(action->objectName());
            edit->setPlaceholderText(action->text());
            edit->setMinimumWidth(120);
            row->addWidget(edit, 0, Qt::AlignVCenter);
            break;
        }
        case RibbonElement::inert: {
            // An inert element is a plain labelled button with no action, so clicking it does
            // nothing here.
            auto *button = new QToolButton(box);
            button->setText(QString::fromUtf8(element.label));
            button->setAutoRaise(true);
            row->addWidget(button, 0, Qt::AlignVCenter);
            break;
        }
        }
    }
    column->addLayout(row, 1);
    auto *title = new QLabel(QString::fromUtf8(panel.title), box);
    title->setAlignment(Qt::AlignCenter);
    // A disabled label is drawn greyed, which sets the title apart from the buttons.
    title->setEnabled(false);
    column->addWidget(title);
    return box;
}

} // namespace desktop::ui
