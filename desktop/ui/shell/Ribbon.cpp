/*
 * Builds the ribbon widget from a RibbonLayout table. The top row holds the application menu, the
 * quick-access bar, the category tabs and the look menu; below it sits a stack with one page of
 * panels per tab, then a bottom row that takes the bar when it is placed below. Panels and
 * elements are registered by key ("c.p", "c.p.e") so that Apply can hide them from a
 * customisation's hidden set, and category keys hide tabs. Each control is driven by a CommandSet
 * action, and the constructor ends by applying the layout's defaults.
 */
#include "Ribbon.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace qel::desktop::ui {

// The table is a static built on the first call; the buttons helper turns a list of identifiers
// into plain button elements for it.
const RibbonLayout &GatewayClientRibbon()
{
    using E = RibbonElement;
    const auto buttons = [](std::initializer_list<CommandId> ids) {
        std::vector<E> elements;
        for (CommandId id : ids)
            elements.push_back({E::button, id});
        return elements;
    };
    // This panel appears in two categories; each occurrence gets its own widgets but shares the
    // same actions.
    static const std::vector<E> pagePanel = {
        {E::button, IDC_PAGE_FIRST}, {E::button, IDC_PAGE_PREV}, {E::combo, IDC_TO_PAGE},
        {E::button, IDC_PAGE_NEXT},  {E::button, IDC_PAGE_LAST}, {E::inert, IDC_PAGE_LABEL, "页"},
    };
    // The fields in order: the application menu (0 is a separator, -1 the recent files), the
    // quick-access commands, the look menu (0 is a separator) and the categories.
    static const RibbonLayout layout = {
        {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_OPEN, ID_FILE_CLOSE, -1, ID_FILE_PRINT, 0, ID_TOOLS_OPTIONS,
         ID_APP_EXIT},
        {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_PRINT_PREVIEW, ID_EDIT_UNDO},
        {ID_VIEW_APPLOOK_OFF_2007_BLUE,
         ID_VIEW_APPLOOK_OFF_2007_BLACK,
         ID_VIEW_APPLOOK_OFF_2007_SILVER,
         ID_VIEW_APPLOOK_OFF_2007_AQUA,
         0,
         ID_VIEW_APPLOOK_OFF_2010_BLUE,
         ID_VIEW_APPLOOK_OFF_2010_BLACK,
         ID_VIEW_APPLOOK_OFF_2010_SILVER,
         0,
         ID_VIEW_APPLOOK_WINDOWS_7,
         0,
         ID_VIEW_APPLOOK_OFF_2013_WHITE,
         ID_VIEW_APPLOOK_OFF_2013_GRAY,
         ID_VIEW_APPLOOK_OFF_2013_DARK_GRAY,
         0,
         ID_VIEW_APPLOOK_OFF_2016_COLORFUL,
         ID_VIEW_APPLOOK_OFF_2016_DARK_GRAY,
         ID_VIEW_APPLOOK_OFF_2016_WHITE,
         ID_VIEW_APPLOOK_OFF_2016_BLACK,
         0,
         ID_APP_ABOUT},
        {
            {"电子印章",
             {
                 {"管理", buttons({ID_VIEW_ESEAL, ID_MOD_PIN, ID_SHOW_UKEY_CERT, ID_ESEAL_ADD, IDC_SETUP})},
                 {"一般", buttons({IDC_SIGN_BROWSE, IDC_SIGN_SELECT, IDC_PREVIEW_MULTIPAGE})},
                 {"签章/验章",
                  buttons({IDC_SIGN_STD, IDC_SIGN_ACROSS, IDC_SIGN_TIMESTAMP, IDC_SIGN_VERIFY, IDC_SIGN_CLEAR})},
                 {"页面", pagePanel},
             }},
            {"视图",
             {
                 {"显示/隐藏", buttons({ID_VIEW_SIGNATURE, ID_VIEW_PROPERTIES, ID_VIEW_STATUS_BAR})},
                 {"页面", pagePanel},
                 {"显示比例", buttons({IDC_VIEW_ZOOM_IN, IDC_VIEW_ZOOM_100, IDC_VIEW_ZOOM_OUT, IDC_VIEW_ZOOM_ONE_PAGE,
                                       IDC_VIEW_ZOOM_PAGE_WIDTH})},
                 {"旋转", buttons({IDC_ROTATION_CLOCKWISE, IDC_ROTATION_COUNTERCLOCKWISE})},
             }},
            {"工具",
             {
                 {"辅助", buttons({IDC_SNAPSHOT, IDC_PREVIEW_MULTIPAGE, IDC_EXPORT, IDC_STANDARDIZATION})},
                 {"查找", {{E::button, IDC_FIND_PREV}, {E::edit, IDC_FIND_TEXT}, {E::button, IDC_FIND_NEXT}}},
                 {"操作", buttons({IDC_IMAGE_ANNOT, IDC_TEXT_ANNOT, IDC_SIGN_SELECT, IDC_SIGN_CLEAR})},
             }},
        },
    };
    return layout;
}

// The layout's own quick-access commands, with nothing hidden.
RibbonCustomisation DefaultCustomisation(const RibbonLayout &layout)
{
    return {layout.quickAccess, false, {}};
}

namespace {
// Zero adds a separator; identifiers without an action are skipped.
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
    : QWidget(parent), commands_(commands), tabs_(new QTabBar(this)), pages_(new QStackedWidget(this)),
      top_(new QHBoxLayout), bottom_(new QHBoxLayout), quickBar_(new QWidget(this)),
      quickButtons_(new QHBoxLayout(quickBar_))
{
    setObjectName("Ribbon");
    top_->setContentsMargins(4, 2, 4, 0);
    top_->setSpacing(2);
    bottom_->setContentsMargins(4, 0, 4, 2);

    auto *application = new QToolButton(this);
    application->setObjectName("RibbonApplicationButton");
    application->setText("系统");
    application->setPopupMode(QToolButton::InstantPopup);
    auto *appMenu = new QMenu(application);
    // -1 places the recent-files submenu that RecentFilesMenu returns; it stays null when the
    // layout has no -1.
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
    top_->addWidget(application);

    quickBar_->setObjectName("QuickAccessBar");
    quickButtons_->setContentsMargins(0, 0, 0, 0);
    quickButtons_->setSpacing(2);
    auto *customise = new QToolButton(quickBar_);
    customise->setObjectName("QuickAccessCustomise");
    customise->setToolTip("自定义快速访问工具栏");
    customise->setArrowType(Qt::DownArrow);
    customise->setAutoRaise(true);
    customise->setPopupMode(QToolButton::InstantPopup);
    auto *customiseMenu = new QMenu(customise);
    QAction *more = customiseMenu->addAction("其他命令(&M)...");
    more->setObjectName("QuickAccessMoreCommands");
    connect(more, &QAction::triggered, this, [this] { emit CustomiseRequested(Customise::quickAccess); });
    customise->setMenu(customiseMenu);
    // The customise button is added first and stays last, because Apply inserts the command
    // buttons in front of it.
    quickButtons_->addWidget(customise);
    // The bar sits at index 1 of the top row, after the application button, which is where Apply
    // puts it back when it is not below.
    top_->addWidget(quickBar_);
    top_->addSpacing(12);

    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    // Tab c and stack page c share an index, which the currentChanged connection below relies on.
    for (size_t c = 0; c < layout.categories.size(); ++c) {
        const RibbonCategory &category = layout.categories[c];
        tabs_->addTab(QString::fromUtf8(category.title));
        auto *page = new QWidget(pages_);
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(0);
        for (size_t p = 0; p < category.panels.size(); ++p) {
            // Panel keys look like "0.2" for the third panel of the first category, the form the
            // options sheet writes.
            const QString key = QString("%1.%2").arg(c).arg(p);
            row->addWidget(MakePanel(category.panels[p], key, commands));
            auto *line = new QFrame(page);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            row->addWidget(line);
            // Each separator is stored under its panel's key, so hiding a panel also hides its
            // trailing line.
            panelLines_.insert(key, line);
        }
        row->addStretch(1);
        pages_->addWidget(page);
    }
    top_->addWidget(tabs_, 1);

    auto *looks = new QToolButton(this);
    looks->setObjectName("RibbonLookButton");
    looks->setText("界面主题");
    looks->setPopupMode(QToolButton::InstantPopup);
    auto *lookMenu = new QMenu(looks);
    FillMenu(lookMenu, layout.lookMenu, commands);
    looks->setMenu(lookMenu);
    top_->addWidget(looks);

    context_ = new QMenu(this);
    context_->setObjectName("RibbonContextMenu");
    QAction *quickAccess = context_->addAction("自定义快速访问工具栏(&C)...");
    quickAccess->setObjectName("CustomiseQuickAccess");
    connect(quickAccess, &QAction::triggered, this, [this] { emit CustomiseRequested(Customise::quickAccess); });
    QAction *ribbon = context_->addAction("自定义功能区(&R)...");
    ribbon->setObjectName("CustomiseRibbon");
    connect(ribbon, &QAction::triggered, this, [this] { emit CustomiseRequested(Customise::ribbon); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(top_);
    column->addWidget(pages_);
    column->addLayout(bottom_);
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    setAutoFillBackground(true);
    // Applied here so that the bar shows the layout's defaults and the minimum width is set before
    // any saved customisation is applied.
    Apply(DefaultCustomisation(layout));
}

// Registers the box under the panel key and each element under the key plus its index, for example
// "0.2.1".
QWidget *Ribbon::MakePanel(const RibbonPanel &panel, const QString &key, CommandSet &commands)
{
    auto *box = new QWidget(this);
    items_.insert(key, box);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(6, 2, 6, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(1);
    for (size_t e = 0; e < panel.elements.size(); ++e) {
        const RibbonElement &element = panel.elements[e];
        QAction *action = commands.Action(element.id);
        QWidget *shown = nullptr;
        switch (element.kind) {
        case RibbonElement::button: {
            auto *button = new QToolButton(box);
            button->setDefaultAction(action);
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(kLargeIconSize, kLargeIconSize));
            button->setAutoRaise(true);
            // Never narrower than its label: a narrow window keeps the
            // ribbon whole instead of squeezing labels into each other.
            button->setMinimumSize(button->sizeHint().expandedTo(QSize(52, 0)));
            row->addWidget(button);
            shown = button;
            break;
        }
        case RibbonElement::combo: {
            auto *combo = new QComboBox(box);
            // The combo copies the action's object name, follows its enabled state and triggers it
            // when an entry is activated.
            combo->setObjectName(action->objectName());
            combo->setEditable(true);
            combo->setMinimumContentsLength(4);
            combo->setEnabled(action->isEnabled());
            connect(action, &QAction::changed, combo, [combo, action] { combo->setEnabled(action->isEnabled()); });
            connect(combo, &QComboBox::activated, action, &QAction::trigger);
            row->addWidget(combo, 0, Qt::AlignVCenter);
            shown = combo;
            break;
        }
        case RibbonElement::edit: {
            auto *edit = new QLineEdit(box);
            edit->setObjectName(action->objectName());
            edit->setPlaceholderText(action->text());
            edit->setMinimumWidth(120);
            row->addWidget(edit, 0, Qt::AlignVCenter);
            shown = edit;
            break;
        }
        // Inert elements show a fixed label and have no action attached.
        case RibbonElement::inert: {
            auto *button = new QToolButton(box);
            button->setText(QString::fromUtf8(element.label));
            button->setAutoRaise(true);
            row->addWidget(button, 0, Qt::AlignVCenter);
            shown = button;
            break;
        }
        }
        items_.insert(key + "." + QString::number(e), shown);
    }
    column->addLayout(row, 1);
    auto *title = new QLabel(QString::fromUtf8(panel.title), box);
    title->setAlignment(Qt::AlignCenter);
    title->setEnabled(false);
    column->addWidget(title);
    return box;
}

// Rebuilds the quick-access buttons, moves the bar to its row, sets the visibility of every keyed
// item, then recomputes the minimum width; repeated calls start over from scratch.
void Ribbon::Apply(const RibbonCustomisation &customisation)
{
    // The bar's own menu button stays last.
    while (quickButtons_->count() > 1) {
        QLayoutItem *item = quickButtons_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int place = 0;
    for (int id : customisation.quickAccess) {
        QAction *action = commands_.Action(id);
        if (!action)
            continue;
        auto *button = new QToolButton(quickBar_);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        // Inserting at a running position keeps the customisation's order ahead of the customise
        // button.
        quickButtons_->insertWidget(place++, button);
    }
    below_ = customisation.quickAccessBelow;
    // The bar is removed from both rows first, because either one may hold it.
    top_->removeWidget(quickBar_);
    bottom_->removeWidget(quickBar_);
    if (below_)
        bottom_->insertWidget(0, quickBar_, 0, Qt::AlignLeft);
    else
        top_->insertWidget(1, quickBar_);

    // An item shows unless its key is hidden; a category's key is its index alone, for example
    // "1", and hides its tab.
    const auto shown = [&](const QString &key) { return !customisation.hidden.count(key.toStdString()); };
    for (auto it = items_.constBegin(); it != items_.constEnd(); ++it)
        it.value()->setVisible(shown(it.key()));
    for (auto it = panelLines_.constBegin(); it != panelLines_.constEnd(); ++it)
        it.value()->setVisible(shown(it.key()));
    for (int c = 0; c < tabs_->count(); ++c)
        tabs_->setTabVisible(c, shown(QString::number(c)));
    // A hidden current tab hands over to the first visible tab; when every tab is hidden, the
    // current index stays unchanged.
    if (!tabs_->isTabVisible(tabs_->currentIndex()))
        for (int c = 0; c < tabs_->count(); ++c)
            if (tabs_->isTabVisible(c)) {
                tabs_->setCurrentIndex(c);
                break;
            }

    // The main window goes no narrower than this.
    setMinimumWidth(0);
    for (QLayout *layout : findChildren<QLayout *>())
        layout->invalidate();
    layout()->activate();
    setMinimumWidth(minimumSizeHint().width());
}

// Skips the last item, the customise button, and reads each command's identifier from its action's
// data.
std::vector<int> Ribbon::QuickAccess() const
{
    std::vector<int> ids;
    for (int k = 0; k + 1 < quickButtons_->count(); ++k)
        if (auto *button = qobject_cast<QToolButton *>(quickButtons_->itemAt(k)->widget()))
            ids.push_back(button->defaultAction()->data().toInt());
    return ids;
}

// Right-clicks that reach the ribbon open the customise menu at the pointer.
void Ribbon::contextMenuEvent(QContextMenuEvent *event)
{
    context_->popup(event->globalPos());
}

} // namespace qel::desktop::ui
