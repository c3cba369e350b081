/*
 * Implements the seal dock: an icon-mode list widget that mirrors seals_ row for row, two
 * right-click menus whose items forward to shared commands, and a warning button that asks again
 * for the PIN of locked keys. InsertSeal, RemoveSeal and Clear each change the widget and seals_
 * together. This keeps list row r and seals_[r] the same seal for SealAt and Selected.
 * SetLockedKeys rebuilds the unlock menu and the button's text and visibility on each call.
 */
#include "SealListPane.h"

#include "wire/Utf8Text.h"

#include <QStyle>
#include <QVBoxLayout>

#include <bit>

namespace qel::desktop::ui {

// The item is a separate action with its own label but the command's object name. Triggering it
// runs the command through the set, and its enabled state is copied from the command each time the
// menu is about to show. Action(id) must not be null here, and the set is captured by reference,
// so it must outlive the menu.
QAction *AddCommandItem(QMenu *menu, CommandSet &commands, CommandId id, const char *label)
{
    QAction *command = commands.Action(id);
    QAction *item = menu->addAction(QString::fromUtf8(label));
    item->setObjectName(command->objectName());
    QObject::connect(item, &QAction::triggered, command, [&commands, id] { commands.Trigger(id); });
    QObject::connect(menu, &QMenu::aboutToShow, item, [item, command] { item->setEnabled(command->isEnabled()); });
    return item;
}

SealListPane::SealListPane(CommandSet &commands, QWidget *parent)
    : QDockWidget("我的电子印章", parent), list_(new QListWidget), certMenu_(new QMenu("证书信息", this)),
      unlock_(new QToolButton), unlockMenu_(new QMenu(this))
{
    setObjectName("SealListPane");
    list_->setObjectName("SealList");
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(96, 96));
    list_->setGridSize(QSize(120, 130));
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setWordWrap(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *frame = new QWidget;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(list_);
    unlock_->setObjectName("UnlockAgain");
    unlock_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    unlock_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    unlock_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    unlock_->setPopupMode(QToolButton::InstantPopup);
    // The button stays hidden until SetLockedKeys receives at least one serial.
    unlock_->hide();
    // This handles the single-key case, where SetLockedKeys sets no menu, so a click asks for that
    // key directly. With several keys locked, this handler does nothing.
    connect(unlock_, &QToolButton::clicked, this, [this] {
        if (locked_.size() == 1)
            emit UnlockRequested(locked_.first());
    });
    layout->addWidget(unlock_);
    setWidget(frame);

    certMenu_->setObjectName("CERT");
    AddCommandItem(certMenu_, commands, ID_SHOW_UKEY_CERT, "显示证书信息");
    AddCommandItem(certMenu_, commands, ID_MOD_PIN, "修改密码");
    certMenu_->addSeparator();
    AddCommandItem(certMenu_, commands, IDC_ESEAL_REMOVE, "从列表中移除");
    // The seal menu exists only when the set has this command. Otherwise sealMenu_ stays null, and
    // a right click on empty space shows nothing.
    if (commands.Action(ID_ESEAL_ADD)) {
        sealMenu_ = new QMenu("电子印章", this);
        sealMenu_->setObjectName("ESEAL");
        AddCommandItem(sealMenu_, commands, ID_ESEAL_ADD, "添加电子印章");
    }

    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        if (QMenu *menu = ContextMenuAt(point))
            menu->popup(list_->viewport()->mapToGlobal(point));
    });
}

// Returns an empty icon unless the byte count is exactly width*height*4; for example, a 2 x 3 icon
// needs 24 bytes. The QImage only borrows icon.bgra, so copy() detaches the pixels before the icon
// is built.
QIcon IconOf(const SealIcon &icon)
{
    if (icon.width <= 0 || icon.height <= 0 || icon.bgra.size() != size_t(icon.width) * icon.height * 4)
        return {};
    static_assert(std::endian::native == std::endian::little, "blue, green, red, alpha bytes read as ARGB32");
    const QImage image(icon.bgra.data(), icon.width, icon.height, icon.width * 4, QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(image.copy()));
}

// New seals go to row 0 in both the widget and seals_, so the newest comes first and the rows stay
// aligned.
void SealListPane::InsertSeal(std::shared_ptr<const SealListItem> seal)
{
    const QString name = QString::fromStdString(seal->displayName);
    auto *item = new QListWidgetItem(IconOf(seal->icon), name);
    item->setToolTip(name);
    list_->insertItem(0, item);
    seals_.insert(seals_.begin(), std::move(seal));
}

// Compares the serial with each seal's sn field as UTF-8 bytes. Only the first match is removed,
// from both the widget and seals_ at the same row.
bool SealListPane::RemoveSeal(const QString &serial)
{
    const QByteArray wanted = serial.toUtf8();
    for (size_t row = 0; row < seals_.size(); ++row) {
        if (wire::field_text(seals_[row]->info.sn) == std::string_view(wanted.constData(), wanted.size())) {
            delete list_->takeItem(static_cast<int>(row));
            seals_.erase(seals_.begin() + static_cast<std::ptrdiff_t>(row));
            return true;
        }
    }
    return false;
}

void SealListPane::Clear()
{
    list_->clear();
    seals_.clear();
}

// Rows out of range, including -1, give null.
std::shared_ptr<const SealListItem> SealListPane::SealAt(int row) const
{
    return row >= 0 && row < Count() ? seals_[static_cast<size_t>(row)] : nullptr;
}

std::shared_ptr<const SealListItem> SealListPane::Selected() const
{
    const QList<QListWidgetItem *> selected = list_->selectedItems();
    // row() maps the widget item back to its row, which indexes seals_ because the two are kept
    // aligned.
    return selected.isEmpty() ? nullptr : SealAt(list_->row(selected.first()));
}

void SealListPane::SetLockedKeys(const QStringList &serials)
{
    locked_ = serials;
    unlockMenu_->clear();
    for (const QString &serial : serials) {
        // Each serial gets its own action, named UnlockAgain: followed by the serial. The clear()
        // above removes the entries of the previous call.
        QAction *key = unlockMenu_->addAction(QString("UKey %1").arg(serial));
        key->setObjectName("UnlockAgain:" + serial);
        connect(key, &QAction::triggered, this, [this, serial] { emit UnlockRequested(serial); });
    }
    // One key is asked for at a click, several are chosen from the menu.
    unlock_->setMenu(serials.size() > 1 ? unlockMenu_ : nullptr);
    // The text names the key when there is one and counts the keys otherwise; for example, three
    // serials give the count 3.
    unlock_->setText(serials.size() == 1 ? QString("解锁UKey %1的印章...").arg(serials.first())
                                         : QString("解锁%1个UKey的印章...").arg(serials.size()));
    unlock_->setToolTip("这些UKey的密码输入已取消，其电子印章未列出；点击此处重新输入密码。");
    // An empty list hides the button, though its text and menu are still reset.
    unlock_->setVisible(!serials.isEmpty());
}

// Over a seal, the item is made current first so the certificate commands act on the seal under
// the pointer. Elsewhere the result is sealMenu_, which may be null.
QMenu *SealListPane::ContextMenuAt(const QPoint &point)
{
    QListWidgetItem *item = list_->itemAt(point);
    if (!item)
        return sealMenu_;
    list_->setCurrentItem(item);
    return certMenu_;
}

} // namespace qel::desktop::ui
