// "证书信息": the certificate and seal data of a seal on two property lists,
// and the seal-registry query ("备案查询") where the configuration allows it.
#ifndef QEL_DESKTOP_UI_CERT_DIALOG_H
#define QEL_DESKTOP_UI_CERT_DIALOG_H

#include "desktop/logic/seals/KeySealInfo.h"
#include "seal/records/CertInfo.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace qel::desktop::ui {

class CertDialog : public QDialog {
    Q_OBJECT
public:
    // display_name: the holder the dialog names (the seal's display name or
    // the signer's organisation); filing: whether the registry query is
    // offered ("verify_cap"); record: the certificate record the seal
    // library gave, which adds the issuer and the key usage.
    CertDialog(const KeySealInfo &seal, const QString &display_name, bool filing, QWidget *parent = nullptr,
               const CertInfo *record = nullptr);

    // The value of a property of the tab ("一般" 0, "详细信息" 1).
    QString Value(int tab, const QString &property) const;
    QTreeWidget *List(int tab) const { return tab == 0 ? general_ : details_; }
    QPushButton *FilingButton() const { return query_; }
    QGroupBox *FilingGroup() const { return group_; }
    QLabel *FilingStatus() const { return status_; }

    // The registry query of the seal (button "备案查询").
    void QueryFiling();

private:
    KeySealInfo seal_;
    QString displayName_;
    QTabWidget *tabs_;
    QTreeWidget *general_;
    QTreeWidget *details_;
    QGroupBox *group_;
    QPushButton *query_;
    QLabel *status_;
};

} // namespace qel::desktop::ui

#endif
