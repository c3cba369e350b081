/*
 * Builds the service controller's window and drives it. A one-second timer calls Refresh, which
 * queries every listed service's state, fills the state column and the restart notes, and enables
 * the buttons from the first service's state alone. A click goes to Run, which disables all four
 * buttons and starts a QThread that calls RunServiceAction on a copy of the entries. The thread's
 * finished signal brings Finish back to the window's thread, which reports failures and refreshes.
 * A set worker_ marks a running action; while it is set, Refresh, Run and reject do nothing.
 */
#include "ServiceControlDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <unistd.h>

namespace qel::desktop::ui {

namespace {

// States are polled once a second for as long as the window lives.
constexpr int kRefreshMs = 1000;

const char *ActionName(ServiceAction action)
{
    switch (action) {
    case ServiceAction::install:
        return "安装";
    case ServiceAction::start:
        return "启动";
    case ServiceAction::stop:
        return "停止";
    case ServiceAction::uninstall:
        return "卸载";
    }
    return "";
}

} // namespace

QString StateText(int state, const std::string &restarting)
{
    // Checked before the switch, so a restart note overrides the plain running text; for any other
    // state the note is ignored.
    if (state == kRunning && !restarting.empty())
        return "正在运行，但反复重启";
    switch (state) {
    case kNoServiceManager:
        return "无法访问服务管理器";
    case kNotInstalled:
        return "未安装";
    case kStateUnreadable:
        return "状态未知";
    case kStopped:
        return "已停止";
    case kStartPending:
        return "正在启动";
    case kStopPending:
        return "正在停止";
    case kRunning:
        return "正在运行";
    default:
        // Codes outside the known ones, e.g. 7, show as the number itself.
        return QString("状态 %1").arg(state);
    }
}

namespace {

QPushButton *ActionButton(ServiceAction action, QStyle::StandardPixmap picture, const char *objectName)
{
    auto *button =
        new QPushButton(QApplication::style()->standardIcon(picture), QString("%1服务").arg(ActionName(action)));
    button->setObjectName(objectName);
    button->setIconSize(QSize(32, 32));
    button->setMinimumSize(120, 56);
    // Buttons start disabled, and only Refresh enables them once it reads the first service's
    // state.
    button->setEnabled(false);
    return button;
}

} // namespace

QString DescribeFailures(ServiceAction action, const std::vector<ActionFailure> &failures, bool administrator)
{
    QStringList paragraphs;
    for (const ActionFailure &failure : failures) {
        QString text = QString("%1服务“%2”失败").arg(ActionName(action), QString::fromStdString(failure.service.name));
        switch (failure.kind) {
        case ActionFailure::Kind::notRun:
            // strerror turns the errno saved from the failed start into the system's text, decoded
            // as local 8-bit.
            text += QString("：无法运行“%1”（%2）")
                        .arg(QString::fromStdString(failure.service.path),
                             QString::fromLocal8Bit(std::strerror(failure.error)));
            break;
        case ActionFailure::Kind::failedExit:
            // A negative status marks a program ended by a signal, so no number is shown for it.
            text +=
                failure.status < 0 ? QString("：服务程序异常结束") : QString("：服务程序返回 %1").arg(failure.status);
            break;
        case ActionFailure::Kind::stateUnchanged:
            // The hint about administrator rights is left out when the controller already runs as
            // root.
            text += administrator ? QString("：服务状态没有改变") : QString("：服务状态没有改变，可能需要管理员权限");
            break;
        case ActionFailure::Kind::keptRunning:
            text += QString("：“%1”不是服务程序，它没有执行 %2 而是一直在运行，已被结束")
                        .arg(QString::fromStdString(failure.service.path), ActionOption(action));
            break;
        }
        const QString output =
            QString::fromLocal8Bit(failure.output.data(), static_cast<qsizetype>(failure.output.size())).trimmed();
        if (!output.isEmpty())
            text += "\n" + output;
        paragraphs << text;
    }
    // Paragraphs are separated by a blank line; an empty failure list gives an empty text.
    return paragraphs.join("\n\n");
}

QString DescribeServiceList(const ServiceList &services)
{
    const QString file = QString::fromStdString(services.file.string());
    switch (services.problem) {
    case ServiceList::Problem::none:
        return {};
    case ServiceList::Problem::missing:
        return QString("未找到配置文件“%1”，没有可管理的服务。\n请在其中列出服务程序，格式见 README。").arg(file);
    case ServiceList::Problem::notJson:
        return QString("配置文件“%1”的前 1000 字节不是 JSON 对象，没有可管理的服务。").arg(file);
    case ServiceList::Problem::noList:
        return QString("配置文件“%1”中没有 \"services\" 列表，没有可管理的服务。").arg(file);
    case ServiceList::Problem::emptyList:
        return QString("配置文件“%1”中的 \"services\" 列表为空，没有可管理的服务。").arg(file);
    }
    // Reached only for a Problem value outside the enumerators.
    return {};
}

ServiceControlDialog::ServiceControlDialog(ServiceList services, Prompter &prompter,
                                           std::chrono::milliseconds program_limit, QWidget *parent)
    : QDialog(parent), services_(std::move(services)), prompter_(prompter), programLimit_(program_limit),
      install_(ActionButton(ServiceAction::install, QStyle::SP_ArrowDown, "Install")),
      start_(ActionButton(ServiceAction::start, QStyle::SP_MediaPlay, "Start")),
      stop_(ActionButton(ServiceAction::stop, QStyle::SP_MediaStop, "Stop")),
      uninstall_(ActionButton(ServiceAction::uninstall, QStyle::SP_TrashIcon, "Uninstall")), status_(new QLabel),
      list_(new QTreeWidget)
{
    setObjectName("ServiceControlDialog");
    setWindowTitle("电子签章服务管理");
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));

    auto *title = new QLabel("电子签章服务管理");
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    auto *about = new QToolButton;
    about->setObjectName("About");
    about->setText("关于(&A)...");
    about->setAutoRaise(true);
    auto *top = new QHBoxLayout;
    top->addWidget(title, 1);
    top->addWidget(about, 0, Qt::AlignTop);

    auto *row = new QHBoxLayout;
    for (QPushButton *button : {install_, start_, stop_, uninstall_})
        row->addWidget(button);

    list_->setObjectName("ServiceList");
    list_->setHeaderLabels({"服务", "状态", "程序"});
    list_->setRootIsDecorated(false);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // One row per entry, in list order, so row i matches entries[i], which Refresh relies on; the
    // state column stays empty until the first Refresh.
    for (const ServiceEntry &service : services_.entries)
        new QTreeWidgetItem(list_,
                            {QString::fromStdString(service.name), QString(), QString::fromStdString(service.path)});
    // With no services, only the status label shows, and it carries DescribeServiceList's reason.
    list_->setVisible(!services_.entries.empty());
    status_->setObjectName("ServiceStatus");
    status_->setWordWrap(true);
    status_->setText(DescribeServiceList(services_));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addLayout(row);
    layout->addWidget(list_);
    layout->addWidget(status_);

    connect(install_, &QPushButton::clicked, this, [this] { Run(ServiceAction::install); });
    connect(start_, &QPushButton::clicked, this, [this] { Run(ServiceAction::start); });
    connect(stop_, &QPushButton::clicked, this, [this] { Run(ServiceAction::stop); });
    connect(uninstall_, &QPushButton::clicked, this, [this] { Run(ServiceAction::uninstall); });
    connect(about, &QToolButton::clicked, this, &ServiceControlDialog::ShowAbout);
    connect(&refresh_, &QTimer::timeout, this, &ServiceControlDialog::Refresh);
    // The first tick comes a second after construction, which is why the program's main calls
    // Refresh once itself.
    refresh_.start(kRefreshMs);
}

ServiceControlDialog::~ServiceControlDialog()
{
    // The thread captures this and writes failures_, so destruction blocks until the thread has
    // ended.
    if (worker_)
        worker_->wait();
}

void ServiceControlDialog::Refresh()
{
    // Skipped while an action runs, so the buttons stay disabled and the progress text stays.
    if (Busy() || services_.entries.empty())
        return;
    QStringList troubles;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const std::string &name = services_.entries[static_cast<size_t>(row)].name;
        const int state = QueryServiceState(name);
        // The restart note is asked for only when the service is running. Other states get an
        // empty note, which also clears an old tooltip.
        const std::string restarting = state == kRunning ? QueryServiceRestarting(name) : std::string();
        QTreeWidgetItem *item = list_->topLevelItem(row);
        item->setText(1, StateText(state, restarting));
        item->setToolTip(1, QString::fromStdString(restarting));
        if (!restarting.empty())
            troubles << QString("服务“%1”在运行，但它启动的程序反复退出、被反复重启：%2")
                            .arg(QString::fromStdString(name), QString::fromStdString(restarting));
        // Only row 0 sets the buttons; the states of later services are shown but never change
        // which actions are offered.
        if (row > 0)
            continue;
        // A pending, unreadable or unknown state returns nothing and keeps the previous buttons,
        // e.g. while a start is pending.
        if (std::optional<ActionButtons> enabled = ButtonsForState(state)) {
            install_->setEnabled(enabled->install);
            start_->setEnabled(enabled->start);
            stop_->setEnabled(enabled->stop);
            uninstall_->setEnabled(enabled->uninstall);
        }
    }
    if (!services_.entries.empty())
        status_->setText(troubles.join("\n"));
}

void ServiceControlDialog::Run(ServiceAction action)
{
    // A click while an action runs is ignored, and so is any click when no services are listed.
    if (Busy() || services_.entries.empty())
        return;
    // All buttons go off before the worker starts, so no second action can be asked for; the
    // Refresh in Finish turns them back on.
    for (QPushButton *button : {install_, start_, stop_, uninstall_})
        button->setEnabled(false);
    status_->setText(QString("正在%1服务，请稍候……").arg(ActionName(action)));
    // The lambda copies the entries and the limit rather than reading members from the other
    // thread. failures_ is its only write, and Finish reads it only after the thread has finished.
    // Settle is fixed at 10 seconds.
    worker_ = QThread::create([this, action, services = services_.entries, limit = programLimit_] {
        failures_ = RunServiceAction(services, action, std::chrono::seconds(10), limit);
    });
    // The receiver is this, so Finish runs on the window's thread through a queued call after the
    // thread ends.
    connect(worker_, &QThread::finished, this, [this, action] { Finish(action); });
    worker_->start();
}

void ServiceControlDialog::Finish(ServiceAction action)
{
    // The event loop deletes the thread object later. Clearing worker_ first makes Busy false, so
    // the Refresh below updates the states and buttons.
    worker_->deleteLater();
    worker_ = nullptr;
    // Restores the status text, which the Refresh below replaces with restart notes when services
    // are listed.
    status_->setText(DescribeServiceList(services_));
    Refresh();
    if (!failures_.empty())
        prompter_.Tell(this, Prompter::Icon::warning, windowTitle(),
                       DescribeFailures(action, failures_, geteuid() == 0));
    // Cleared so the next action starts with no failures; ActionFinished is emitted whether or not
    // any failed.
    failures_.clear();
    emit ActionFinished();
}

void ServiceControlDialog::reject()
{
    // Escape and other rejects are ignored while an action runs, so the window outlives its
    // worker.
    if (!Busy())
        QDialog::reject();
}

void ServiceControlDialog::ShowAbout()
{
    prompter_
        .Tell(this, Prompter::Icon::information, "关于 qelServiceUI",
              QString("qelServiceUI %1\n电子签章服务的安装、启动、停止和卸载").arg(QApplication::applicationVersion()));
}

void ServiceControlDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A top-to-bottom gradient fills the window, and a thin rule runs 12 pixels from the top,
    // inset 24 pixels on each side to match the layout's side margins.
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
    background.setColorAt(1, QColor(0xD6, 0xE2, 0xF0));
    painter.fillRect(rect(), background);
    painter.setPen(QColor(0xB0, 0x20, 0x20));
    painter.drawLine(24, 12, width() - 24, 12);
}

} // namespace qel::desktop::ui
