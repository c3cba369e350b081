// The service controller's window: four buttons that install, start, stop
// and remove the listed services, enabled from the state of the first one,
// refreshed every second.
#ifndef QEL_DESKTOP_SERVICE_CONTROL_DIALOG_H
#define QEL_DESKTOP_SERVICE_CONTROL_DIALOG_H

#include "Prompter.h"
#include "ServiceControl.h"

#include <QDialog>
#include <QTimer>

#include <vector>

class QPushButton;

namespace desktop::ui {

class ServiceControlDialog : public QDialog {
    Q_OBJECT
public:
    ServiceControlDialog(std::vector<ServiceEntry> services, Prompter &prompter, QWidget *parent = nullptr);

    // One tick of the refresh timer.
    void Refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Run(ServiceAction action);
    void ShowAbout();

    std::vector<ServiceEntry> services_;
    Prompter &prompter_;
    QPushButton *install_, *start_, *stop_, *uninstall_;
    QTimer refresh_;
};

// The report of actions that did not take effect, one paragraph a service.
QString DescribeFailures(ServiceAction action, const std::vector<ActionFailure> &failures);

} // namespace desktop::ui

#endif
