// The seal pane "我的电子印章": the unlocked seals as 96 x 96 icons, newest
// first. Over a seal its context menu offers the certificate commands, over
// the empty pane (gateway client only) the command that adds a seal. Under
// the list a button offers the PIN prompt again for keys whose prompt was
// dismissed.
#ifndef QEL_DESKTOP_UI_SEAL_LIST_PANE_H
#define QEL_DESKTOP_UI_SEAL_LIST_PANE_H

#include "CommandSet.h"
#include "desktop/logic/seals/SealList.h"

#include <QDockWidget>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>

#include <memory>

namespace qel::desktop::ui {

// A seal's icon as Qt draws it.
QIcon IconOf(const SealIcon &icon);

class SealListPane : public QDockWidget {
    Q_OBJECT
public:
    SealListPane(CommandSet &commands, QWidget *parent = nullptr);

    // Puts the seal at the top of the list, under its display name and icon.
    void InsertSeal(std::shared_ptr<const SealListItem> seal);
    // Removes the entry of the key serial; false when there is none.
    bool RemoveSeal(const QString &serial);
    void Clear();

    int Count() const { return static_cast<int>(seals_.size()); }
    std::shared_ptr<const SealListItem> SealAt(int row) const;
    // The selected seal, or null.
    std::shared_ptr<const SealListItem> Selected() const;

    QListWidget *List() const { return list_; }

    // The context menu for a point of the list ("CERT" over a seal, "ESEAL"
    // elsewhere, which the seal tool does not have); the pane shows it on a
    // right click.
    QMenu *ContextMenuAt(const QPoint &point);

    // The keys whose seals wait for their PIN; none hides the button.
    void SetLockedKeys(const QStringList &serials);
    QToolButton *UnlockButton() const { return unlock_; }

signals:
    // The PIN prompt of the key's seal is wanted again.
    void UnlockRequested(const QString &serial);

private:
    QListWidget *list_;
    std::vector<std::shared_ptr<const SealListItem>> seals_; // in list order
    QMenu *certMenu_;
    QMenu *sealMenu_ = nullptr;
    QToolButton *unlock_;
    QMenu *unlockMenu_;
    QStringList locked_;
};

// A menu item that stands for a command under the menu's own wording.
QAction *AddCommandItem(QMenu *menu, CommandSet &commands, CommandId id, const char *label);

} // namespace qel::desktop::ui

#endif
