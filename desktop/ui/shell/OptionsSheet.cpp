/*
 * Builds a two-tab dialog that edits a ribbon customisation: a checkable tree that mirrors the
 * layout, for hiding items, and two lists for choosing and ordering quick-access commands. The
 * constructor builds both pages, then fills them from the current customisation; the reset buttons
 * refill them from the stored defaults. The widgets hold the edited state until Result() reads the
 * check states, the quick-access order and the checkbox back into a fresh customisation. Tree keys
 * take the "c", "c.p", "c.p.e" form that the ribbon hides by.
 */
#include "OptionsSheet.h"

#include "desktop/ui/dialogs/DialogButtons.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel::desktop::ui {

namespace {
// The ribbon item's key in the tree, the command's identifier in the lists.
constexpr int kKeyRole = Qt::UserRole;
// Both roles use the same slot without clashing: keys are set only on tree items and identifiers
// only on list items.
constexpr int kIdRole = Qt::UserRole;

// Joins the indices that are not negative with dots, so Key(1) is "1", Key(1, 2) is "1.2" and
// Key(1, 2, 0) is "1.2.0", the strings kept in the hidden set.
QString Key(int category, int panel = -1, int element = -1)
{
    QString key = QString::number(category);
    if (panel >= 0)
        key += "." + QString::number(panel);
    if (element >= 0)
        key += "." + QString::number(element);
    return key;
}

QPushButton *Button(const char *text, const char *name)
{
    auto *button = new QPushButton(QString::fromUtf8(text));
    button->setObjectName(name);
    return button;
}
} // namespace

OptionsSheet::OptionsSheet(const RibbonLayout &layout, CommandSet &commands, std::vector<CommandGroup> groups,
                           const RibbonCustomisation &current, RibbonCustomisation defaults, QWidget *parent)
    : QDialog(parent), commands_(commands), defaults_(std::move(defaults)), groups_(std::move(groups)),
      pages_(new QTabWidget)
{
    setObjectName("OptionsSheet");
    setWindowTitle("Options");
    pages_->setObjectName("OptionsPages");
    pages_->addTab(MakeRibbonPage(layout), "自定义功能区");
    pages_->addTab(MakeQuickAccessPage(), "快速访问工具栏");
    // The pages must be built first, since they create the tree, lists and checkbox that these
    // calls fill.
    ShowRibbon(current.hidden);
    ShowQuickAccess(current.quickAccess);
    below_->setChecked(current.quickAccessBelow);
    // Needed because the combo box takes index 0 while its items are added, before its signal is
    // connected and before the command list exists.
    ShowGroup(0);

    auto *column = new QVBoxLayout(this);
    column->addWidget(pages_, 1);
    column->addWidget(OkCancelButtons(this));
    resize(640, 480);
}

// Each tree item carries its Key, so its check state can be matched against the hidden set.
QWidget *OptionsSheet::MakeRibbonPage(const RibbonLayout &layout)
{
    auto *page = new QWidget;
    ribbonItems_ = new QTreeWidget;
    ribbonItems_->setObjectName("RibbonItems");
    ribbonItems_->setHeaderHidden(true);
    for (int c = 0; c < static_cast<int>(layout.categories.size()); ++c) {
        const RibbonCategory &category = layout.categories[static_cast<size_t>(c)];
        auto *categoryItem = new QTreeWidgetItem(ribbonItems_, {QString::fromUtf8(category.title)});
        categoryItem->setData(0, kKeyRole, Key(c));
        for (int p = 0; p < static_cast<int>(category.panels.size()); ++p) {
            const RibbonPanel &panel = category.panels[static_cast<size_t>(p)];
            auto *panelItem = new QTreeWidgetItem(categoryItem, {QString::fromUtf8(panel.title)});
            panelItem->setData(0, kKeyRole, Key(c, p));
            for (int e = 0; e < static_cast<int>(panel.elements.size()); ++e) {
                const RibbonElement &element = panel.elements[static_cast<size_t>(e)];
                QAction *action = commands_.Action(element.id);
                // Inert elements, and elements whose command has no action, show their own label
                // (empty when none); the rest show the action's text.
                const QString text = element.kind == RibbonElement::inert || !action
                                         ? QString::fromUtf8(element.label ? element.label : "")
                                         : action->text();
                auto *elementItem = new QTreeWidgetItem(panelItem, {text});
                elementItem->setData(0, kKeyRole, Key(c, p, e));
                if (action)
                    elementItem->setIcon(0, action->icon());
            }
        }
    }
    ribbonItems_->expandToDepth(0);

    auto *reset = Button("重置(&E)", "ResetRibbon");
    // Reset only rewrites the check states; nothing reaches the ribbon until Result() is read.
    connect(reset, &QPushButton::clicked, this, [this] { ShowRibbon(defaults_.hidden); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(reset);
    auto *column = new QVBoxLayout(page);
    auto *label = new QLabel("自定义功能区(&B)：勾选的选项卡、组和命令显示在功能区中。");
    label->setBuddy(ribbonItems_);
    column->addWidget(label);
    column->addWidget(ribbonItems_, 1);
    column->addLayout(buttons);
    return page;
}

// The left list shows the chosen group's commands, and the right list is the bar being edited. A
// double-click moves an item across, like the add and remove buttons.
QWidget *OptionsSheet::MakeQuickAccessPage()
{
    auto *page = new QWidget;
    groupChoice_ = new QComboBox;
    groupChoice_->setObjectName("CommandGroups");
    for (const CommandGroup &group : groups_)
        groupChoice_->addItem(QString::fromUtf8(group.name));
    connect(groupChoice_, &QComboBox::currentIndexChanged, this, &OptionsSheet::ShowGroup);
    groupCommands_ = new QListWidget;
    groupCommands_->setObjectName("GroupCommands");
    quickAccess_ = new QListWidget;
    quickAccess_->setObjectName("QuickAccessCommands");
    connect(groupCommands_, &QListWidget::itemDoubleClicked, this, &OptionsSheet::AddChosen);
    connect(quickAccess_, &QListWidget::itemDoubleClicked, this, &OptionsSheet::RemoveChosen);

    auto *add = Button("添加(&A) >>", "AddCommand");
    auto *remove = Button("<< 删除(&R)", "RemoveCommand");
    auto *up = Button("上移(&U)", "MoveUp");
    auto *down = Button("下移(&D)", "MoveDown");
    auto *reset = Button("重置(&E)", "ResetQuickAccess");
    connect(add, &QPushButton::clicked, this, &OptionsSheet::AddChosen);
    connect(remove, &QPushButton::clicked, this, &OptionsSheet::RemoveChosen);
    connect(up, &QPushButton::clicked, this, [this] { MoveChosen(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveChosen(1); });
    // Restores both the command list and the below-the-ribbon flag.
    connect(reset, &QPushButton::clicked, this, [this] {
        ShowQuickAccess(defaults_.quickAccess);
        below_->setChecked(defaults_.quickAccessBelow);
    });
    below_ = new QCheckBox("在功能区下方显示快速访问工具栏(&H)");
    below_->setObjectName("QuickAccessBelow");

    auto *middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addStretch(1);
    right->addWidget(up);
    right->addWidget(down);
    right->addStretch(1);
    auto *grid = new QGridLayout(page);
    auto *from = new QLabel("从下列位置选择命令(&C)：");
    from->setBuddy(groupChoice_);
    auto *to = new QLabel("自定义快速访问工具栏(&Q)：");
    to->setBuddy(quickAccess_);
    grid->addWidget(from, 0, 0);
    grid->addWidget(to, 0, 2);
    grid->addWidget(groupChoice_, 1, 0);
    grid->addWidget(groupCommands_, 2, 0);
    grid->addLayout(middle, 2, 1);
    grid->addWidget(quickAccess_, 2, 2);
    grid->addLayout(right, 2, 3);
    grid->addWidget(below_, 3, 0);
    grid->addWidget(reset, 3, 2, Qt::AlignRight);
    grid->setRowStretch(2, 1);
    return page;
}

void OptionsSheet::ShowPage(Page page)
{
    // Tab indices match the Page enum: 0 is the ribbon page and 1 the quick-access page.
    pages_->setCurrentIndex(page);
}

// Walks the tree with an explicit stack. Each item's check comes from its own key alone, so a
// checked panel may sit under an unchecked category.
void OptionsSheet::ShowRibbon(const std::set<std::string> &hidden)
{
    std::vector<QTreeWidgetItem *> pending;
    for (int k = 0; k < ribbonItems_->topLevelItemCount(); ++k)
        pending.push_back(ribbonItems_->topLevelItem(k));
    while (!pending.empty()) {
        QTreeWidgetItem *item = pending.back();
        pending.pop_back();
        const bool shown = !hidden.count(item->data(0, kKeyRole).toString().toStdString());
        item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
        for (int k = 0; k < item->childCount(); ++k)
            pending.push_back(item->child(k));
    }
}

// The identifier stored under kIdRole is what AddChosen, MoveChosen and Result read back; every
// caller passes an identifier already known to have an action.
QListWidgetItem *OptionsSheet::CommandItem(int id) const
{
    QAction *action = commands_.Action(id);
    auto *item = new QListWidgetItem(action->icon(), action->text());
    item->setData(kIdRole, id);
    return item;
}

// An index out of range, such as -1 when the combo is empty, leaves the list empty; commands
// without an action are skipped.
void OptionsSheet::ShowGroup(int index)
{
    groupCommands_->clear();
    if (index < 0 || index >= static_cast<int>(groups_.size()))
        return;
    for (int id : groups_[static_cast<size_t>(index)].commands)
        if (commands_.Action(id))
            groupCommands_->addItem(CommandItem(id));
}

// Identifiers without an action are dropped, so Result() no longer returns them.
void OptionsSheet::ShowQuickAccess(const std::vector<int> &commands)
{
    quickAccess_->clear();
    for (int id : commands)
        if (commands_.Action(id))
            quickAccess_->addItem(CommandItem(id));
}

// Appends the chosen group command unless the bar already lists it, so identifiers stay unique.
void OptionsSheet::AddChosen()
{
    QListWidgetItem *chosen = groupCommands_->currentItem();
    if (!chosen)
        return;
    const int id = chosen->data(kIdRole).toInt();
    for (int row = 0; row < quickAccess_->count(); ++row)
        if (quickAccess_->item(row)->data(kIdRole).toInt() == id)
            return;
    quickAccess_->addItem(CommandItem(id));
    // Selecting the new row lets the move buttons act on it at once.
    quickAccess_->setCurrentRow(quickAccess_->count() - 1);
}

void OptionsSheet::RemoveChosen()
{
    delete quickAccess_->takeItem(quickAccess_->currentRow());
}

// With three rows and row 2 chosen, step 1 gives target 3, which equals the count, so nothing
// moves; row 0 with step -1 is refused the same way.
void OptionsSheet::MoveChosen(int step)
{
    const int row = quickAccess_->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= quickAccess_->count())
        return;
    QListWidgetItem *item = quickAccess_->takeItem(row);
    quickAccess_->insertItem(target, item);
    quickAccess_->setCurrentRow(target);
}

// Reads only the widgets, never the defaults. It returns the listed order, the checkbox, and the
// key of every unchecked tree item at any depth.
RibbonCustomisation OptionsSheet::Result() const
{
    RibbonCustomisation result;
    for (int row = 0; row < quickAccess_->count(); ++row)
        result.quickAccess.push_back(quickAccess_->item(row)->data(kIdRole).toInt());
    result.quickAccessBelow = below_->isChecked();
    for (QTreeWidgetItemIterator it(ribbonItems_); *it; ++it)
        if ((*it)->checkState(0) != Qt::Checked)
            result.hidden.insert((*it)->data(0, kKeyRole).toString().toStdString());
    return result;
}

} // namespace qel::desktop::ui
