// The signature pane "签章": a tree with the root "签章列表" and one item per
// signature of the open document (its field, box and page as three detail
// lines). Each signature item points at its slot of the document's signature
// table; signatures are matched by field name and page.
#ifndef QEL_DESKTOP_UI_SIGNATURE_LIST_PANE_H
#define QEL_DESKTOP_UI_SIGNATURE_LIST_PANE_H

#include "CommandSet.h"
#include "desktop/logic/signatures/SignatureCheck.h"
#include "core/include/signer_params.h"

#include <QDockWidget>
#include <QMenu>
#include <QTreeWidget>

#include <optional>

namespace qel::desktop::ui {

class SignatureListPane : public QDockWidget {
    Q_OBJECT
public:
    // Icons in image-list order: one for each mark of a checked signature,
    // apart from a signature not yet judged.
    enum Icon {
        rootIcon = 0,
        detailIcon = 1,
        unjudgedIcon = 2,
        goodIcon = 3,
        changedIcon = 4,
        issuerUnknownIcon = 5,
        invalidIcon = 6,
    };

    static Icon IconOf(SignatureMark mark);
    // The icon of a mark, in the tree and on the page alike.
    static QIcon MarkIcon(SignatureMark mark);

    SignatureListPane(CommandSet &commands, QWidget *parent = nullptr);

    // Adds "签章：<index + 1>" for the slot and marks the slot's verified word.
    void AddSignature(int index, sign_info *slot);
    // Removes the first signature whose field name is the slot's.
    void RemoveSignature(const sign_info *slot);
    // Selects the first signature with the slot's field name and page; null
    // when none matches.
    QTreeWidgetItem *SelectSignature(const sign_info *slot);
    // False when no signature has the slot's field name and page.
    bool SetSignatureIcon(const sign_info *slot, Icon icon);
    // The icon the signature shows; nothing when no signature has the slot's
    // field name and page.
    std::optional<Icon> SignatureIcon(const sign_info *slot) const;
    // Removes every signature.
    void Clear();

    QTreeWidget *Tree() const { return tree_; }
    QTreeWidgetItem *Root() const { return root_; }
    // The slots in tree order.
    QList<sign_info *> Slots() const;

    // The context menu for a point of the tree: "SIGNATURE" over a signature
    // (which it selects), else none.
    QMenu *ContextMenuAt(const QPoint &point);

signals:
    // A signature was chosen (null: the root); delivered through the event
    // loop, like a posted message to the view.
    void GotoSignature(sign_info *slot);
    // The root was chosen: the property pane is to show nothing.
    void PropertiesCleared();

private:
    void OnCurrentChanged(QTreeWidgetItem *item);
    QTreeWidgetItem *Find(const sign_info *slot, bool match_page) const;

    QTreeWidget *tree_;
    QTreeWidgetItem *root_;
    QMenu *signatureMenu_;
    QList<QIcon> icons_;
};

} // namespace qel::desktop::ui

#endif
