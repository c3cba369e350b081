// The service controller's window: four buttons that install, start, stop
// and remove the listed services, enabled from the state of the first one,
// refreshed every second; the services with their states, or why none is
// listed. An action runs off the window's thread, so the window answers
// while the service programs run.
#ifndef QEL_DESKTOP_SERVICE_CONTROL_DIALOG_H
#define QEL_DESKTOP_SERVICE_CONTROL_DIALOG_H

#include "desktop/ui/dialogs/Prompter.h"
#include "ServiceControl.h"

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <vector>

class QLabel;
class QPushButton;
class QThread;
class QTreeWidget;

namespace qel::desktop::ui {

class ServiceControlDialog : public QDialog {
    Q_OBJECT
public:
    // program_limit: how long a service program may run for one action
    // before it counts as no service program and is ended.
    ServiceControlDialog(ServiceList services, Prompter &prompter,
                         std::chrono::milliseconds program_limit = std::chrono::seconds(30), QWidget *parent = nullptr);
    // Waits for an action that still runs.
    ~ServiceControlDialog() override;

    // One tick of the refresh timer; nothing while an action runs.
    void Refresh();
    // An action runs.
    bool Busy() const { return worker_ != nullptr; }

    // The window stays while an action runs.
    void reject() override;

signals:
    // An action ended (its failures told).
    void ActionFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Run(ServiceAction action);
    void Finish(ServiceAction action);
    void ShowAbout();

    ServiceList services_;
    Prompter &prompter_;
    std::chrono::milliseconds programLimit_;
    QPushButton *install_, *start_, *stop_, *uninstall_;
    QLabel *status_;
    QTreeWidget *list_;
    QTimer refresh_;
    QThread *worker_ = nullptr;
    std::vector<ActionFailure> failures_; // written by the worker, read once it ended
};

// The report of actions that did not take effect, one paragraph a service;
// administrator: the controller runs with the administrator's rights, so a
// lack of them is no reason.
QString DescribeFailures(ServiceAction action, const std::vector<ActionFailure> &failures, bool administrator);
// The state column's text; a running service whose process keeps ending
// (restarting, QueryServiceRestarting) is said to restart repeatedly.
QString StateText(int state, const std::string &restarting);
// Why the configuration lists no service; empty when it lists some.
QString DescribeServiceList(const ServiceList &services);

} // namespace qel::desktop::ui

#endif
