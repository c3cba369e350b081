/*
 * Shows the document's signatures as a tree under one root item. Each signature item keeps a raw
 * pointer to its sign_info slot in its data, with three detail lines beneath it. Items are found
 * by the slot's field name and, for selection and icons, also by its page. A verification mark is
 * recorded by setting one of the cached icons_, which SignatureIcon reads back by cache key.
 * Selecting a signature posts GotoSignature through the event loop, and selecting a detail line
 * moves the selection to its signature.
 */
#include "SignatureListPane.h"

#include "desktop/logic/signatures/SignatureSlot.h"
#include "wire/Utf8Text.h"
#include "SealListPane.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTimer>

#include <cmath>

namespace qel::desktop::ui {

namespace {
// The role under which each signature item stores its slot pointer as void*.
constexpr int kSlotRole = Qt::UserRole;

sign_info *SlotOf(const QTreeWidgetItem *item)
{
    // Gives null for a null item and for items that carry no slot, such as the root and the detail
    // lines.
    return item ? static_cast<sign_info *>(item->data(0, kSlotRole).value<void *>()) : nullptr;
}

// The rectangle's values as the detail line shows them: + 0.5, truncated.
int Rounded(float value)
{
    // For example, 12.4 gives 12 and 12.5 gives 13. Negative values truncate toward zero, so -0.7
    // gives 0.
    return static_cast<int>(value + 0.5f);
}
} // namespace

SignatureListPane::SignatureListPane(CommandSet &commands, QWidget *parent)
    : QDockWidget("签章", parent), tree_(new QTreeWidget), signatureMenu_(new QMenu("签名", this))
{
    setObjectName("SignatureListPane");
    QStyle *style = QApplication::style();
    // The Icon values index this list, and SignatureIcon turns a position back into an Icon, so
    // this order and the enumeration must agree.
    icons_ = {style->standardIcon(QStyle::SP_DirIcon),
              style->standardIcon(QStyle::SP_FileIcon),
              style->standardIcon(QStyle::SP_MessageBoxQuestion),
              MarkIcon(SignatureMark::good),
              MarkIcon(SignatureMark::changed),
              MarkIcon(SignatureMark::issuerUnknown),
              MarkIcon(SignatureMark::invalid)};

    tree_->setObjectName("SignatureTree");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIconSize(QSize(16, 16));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The root is created once and kept; Clear removes only its children.
    root_ = new QTreeWidgetItem(tree_, QStringList("签章列表"));
    root_->setIcon(0, icons_[rootIcon]);
    setWidget(tree_);

    signatureMenu_->setObjectName("SIGNATURE");
    AddCommandItem(signatureMenu_, commands, IDC_SIGN_VERIFY_ALL, "验证所有签章");
    AddCommandItem(signatureMenu_, commands, IDC_SHOW_SIGN_CERT, "显示此签章证书");
    AddCommandItem(signatureMenu_, commands, IDC_SIGN_VERIFY, "验证此签章");
    AddCommandItem(signatureMenu_, commands, IDC_SIGN_CLEAR, "删除此签章");

    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { OnCurrentChanged(current); });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        if (QMenu *menu = ContextMenuAt(point))
            menu->popup(tree_->viewport()->mapToGlobal(point));
    });
}

void SignatureListPane::AddSignature(int index, sign_info *slot)
{
    SetSlotWord(*slot, SlotWord::verified, 1);
    // Labels count from 1, so index 0 shows as 签章：1. The page line likewise adds 1 to the 0-based
    // page.
    auto *item = new QTreeWidgetItem(root_, QStringList(QString("签章：%1").arg(index + 1)));
    item->setIcon(0, icons_[unjudgedIcon]);
    // The tree keeps the pointer, not a copy, so the slot must outlive the item.
    item->setData(0, kSlotRole, QVariant::fromValue(static_cast<void *>(slot)));
    const std::string_view name = wire::field_text(slot->name);
    const QStringList details = {
        QString("签名域：%1").arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))),
        QString("域位置：%1,%2,%3,%4")
            .arg(Rounded(slot->rect.x0))
            .arg(Rounded(slot->rect.y0))
            .arg(Rounded(slot->rect.x1))
            .arg(Rounded(slot->rect.y1)),
        QString("页面号：%1").arg(slot->page + 1),
    };
    for (const QString &text : details)
        (new QTreeWidgetItem(item, QStringList(text)))->setIcon(0, icons_[detailIcon]);
    root_->setExpanded(true);
    item->setExpanded(true);
}

// Returns the first top-level item whose slot has the same field name, and also the same page when
// match_page is set; null when none matches.
QTreeWidgetItem *SignatureListPane::Find(const sign_info *slot, bool match_page) const
{
    const std::string_view name = wire::field_text(slot->name);
    for (int i = 0; i < root_->childCount(); ++i) {
        const sign_info *other = SlotOf(root_->child(i));
        if (other && wire::field_text(other->name) == name && (!match_page || other->page == slot->page))
            return root_->child(i);
    }
    return nullptr;
}

void SignatureListPane::RemoveSignature(const sign_info *slot)
{
    // Matches by name only, ignoring the page. Deleting the item also deletes its detail lines,
    // and deleting null does nothing.
    delete Find(slot, false);
}

QTreeWidgetItem *SignatureListPane::SelectSignature(const sign_info *slot)
{
    QTreeWidgetItem *item = Find(slot, true);
    if (item)
        tree_->setCurrentItem(item);
    return item;
}

SignatureListPane::Icon SignatureListPane::IconOf(SignatureMark mark)
{
    switch (mark) {
    case SignatureMark::changed:
        return changedIcon;
    case SignatureMark::issuerUnknown:
        return issuerUnknownIcon;
    case SignatureMark::invalid:
        return invalidIcon;
    case SignatureMark::good:
        break;
    }
    return goodIcon;
}

QIcon SignatureListPane::MarkIcon(SignatureMark mark)
{
    QStyle::StandardPixmap pixmap = QStyle::SP_DialogApplyButton;
    switch (mark) {
    case SignatureMark::changed:
        pixmap = QStyle::SP_MessageBoxWarning;
        break;
    case SignatureMark::issuerUnknown:
        pixmap = QStyle::SP_MessageBoxInformation;
        break;
    case SignatureMark::invalid:
        pixmap = QStyle::SP_MessageBoxCritical;
        break;
    case SignatureMark::good:
        break;
    }
    return QApplication::style()->standardIcon(pixmap);
}

bool SignatureListPane::SetSignatureIcon(const sign_info *slot, Icon icon)
{
    // Returns false, changing nothing, when no item has the slot's name and page.
    QTreeWidgetItem *item = Find(slot, true);
    if (item)
        item->setIcon(0, icons_[icon]);
    return item != nullptr;
}

std::optional<SignatureListPane::Icon> SignatureListPane::SignatureIcon(const sign_info *slot) const
{
    const QTreeWidgetItem *item = Find(slot, true);
    if (!item)
        return std::nullopt;
    // Compares cache keys with the cached icons_, so only icons set from icons_ are recognised and
    // any other gives nullopt.
    const qint64 key = item->icon(0).cacheKey();
    for (int icon = 0; icon < icons_.size(); ++icon)
        if (icons_[icon].cacheKey() == key)
            return static_cast<Icon>(icon);
    return std::nullopt;
}

void SignatureListPane::Clear()
{
    // takeChildren detaches the items and qDeleteAll frees them, leaving the root in place.
    qDeleteAll(root_->takeChildren());
}

QList<sign_info *> SignatureListPane::Slots() const
{
    QList<sign_info *> table;
    // One entry per signature item, in tree order.
    for (int i = 0; i < root_->childCount(); ++i)
        table.append(SlotOf(root_->child(i)));
    return table;
}

void SignatureListPane::OnCurrentChanged(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Selecting the root clears the properties at once and posts a null GotoSignature.
    if (item == root_) {
        QTimer::singleShot(0, this, [this] { emit GotoSignature(nullptr); });
        emit PropertiesCleared();
        return;
    }
    if (item->parent() != root_) {
        // A detail line stands for its signature.
        QTreeWidgetItem *parent = item->parent();
        // Posted so the selection is not changed again inside the current change notification. The
        // next change then lands on the signature item.
        QTimer::singleShot(0, tree_, [this, parent] { tree_->setCurrentItem(parent); });
        return;
    }
    sign_info *slot = SlotOf(item);
    // The slot pointer is captured now and emitted after the current event.
    QTimer::singleShot(0, this, [this, slot] { emit GotoSignature(slot); });
}

QMenu *SignatureListPane::ContextMenuAt(const QPoint &point)
{
    QTreeWidgetItem *item = tree_->itemAt(point);
    // Only signature items get a menu; the root, detail lines and empty space give null, so
    // nothing pops up. The item is made current so the commands act on that signature.
    if (!item || item->parent() != root_)
        return nullptr;
    tree_->setCurrentItem(item);
    return signatureMenu_;
}

} // namespace qel::desktop::ui
