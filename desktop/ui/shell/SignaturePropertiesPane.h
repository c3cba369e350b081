// The property pane "签章信息": the verification result of the selected
// signature as a two-column list, with the commands "验证签章" and "显示证书".
#ifndef QEL_DESKTOP_UI_SIGNATURE_PROPERTIES_PANE_H
#define QEL_DESKTOP_UI_SIGNATURE_PROPERTIES_PANE_H

#include "CommandSet.h"
#include "core/include/signer_params.h"

#include <QDockWidget>
#include <QToolBar>
#include <QTreeWidget>

namespace qel::desktop::ui {

class SignaturePropertiesPane : public QDockWidget {
    Q_OBJECT
public:
    SignaturePropertiesPane(CommandSet &commands, QWidget *parent = nullptr);

    // Null empties every value.
    void ShowVerifyResult(const verify_result *result);

    // The value shown for a property ("签章有效性", ...).
    QString Value(const QString &property) const;

    QTreeWidget *List() const { return list_; }

private:
    QTreeWidget *list_;
    QToolBar *bar_;
};

} // namespace qel::desktop::ui

#endif
