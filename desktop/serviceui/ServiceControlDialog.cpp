#include "ServiceControlDialog.h"

#include "WaitCursor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

namespace desktop::ui {

namespace {

constexpr int kRefreshMs = 1000;

const char *ActionName(ServiceAction action)
{
    switch (action) {
    case ServiceAction::install: return "安装";
    case ServiceAction::start: return "启动";
    case ServiceAction::stop: return "停止";
    case ServiceAction::uninstall: return "卸载";
    }
    return "";
}

QPushButton *ActionButton(ServiceAction action, QStyle::StandardPixmap picture, const char *objectName)
{
    auto *button = new QPushButton(QApplication::style()->standardIcon(picture),
                                   QString("%1服务").arg(ActionName(action)));
    button->setObjectName(objectName);
    button->setIconSize(QSize(32, 32));
    button->setMinimumSize(120, 56);
    button->setEnabled(false);
    return button;
}

} // namespace

QString DescribeFailures(ServiceAction action, const std::vector<ActionFailure> &failures)
{
    QStringList paragraphs;
    for (const ActionFailure &failure : failures) {
        QString text = QString("%1服务“%2”失败").arg(ActionName(action), QString::fromStdString(failure.service.name));
        switch (failure.kind) {
        case ActionFailure::Kind::notRun:
            text += QString("：无法运行“%1”（%2）")
                        .arg(QString::fromStdString(failure.service.path), QString::fromLocal8Bit(std::strerror(failure.error)));
            break;
        case ActionFailure::Kind::failedExit:
            text += failure.status < 0 ? QString("：服务程序异常结束") : QString("：服务程序返回 %1").arg(failure.status);
            break;
        case ActionFailure::Kind::stateUnchanged:
            text += "：服务状态没有改变，可能需要管理员权限";
            break;
        }
        const QString output = QString::fromLocal8Bit(failure.output.data(), static_cast<qsizetype>(failure.output.size())).trimmed();
        if (!output.isEmpty())
            text += "\n" + output;
        paragraphs << text;
    }
    return paragraphs.join("\n\n");
}

ServiceControlDialog::ServiceControlDialog(std::vector<ServiceEntry> services, Prompter &prompter, QWidget *parent)
    : QDialog(parent), services_(std::move(services)), prompter_(prompter),
      install_(ActionButton(ServiceAction::install, QStyle::SP_ArrowDown, "Install")),
      start_(ActionButton(ServiceAction::start, QStyle::SP_MediaPlay, "Start")),
      stop_(ActionButton(ServiceAction::stop, QStyle::SP_MediaStop, "Stop")),
      uninstall_(ActionButton(ServiceAction::uninstall, QStyle::SP_TrashIcon, "Uninstall"))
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
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(24);
    layout->addLayout(top);
    layout->addLayout(row);

    connect(install_, &QPushButton::clicked, this, [this] { Run(ServiceAction::install); });
    connect(start_, &QPushButton::clicked, this, [this] { Run(ServiceAction::start); });
    connect(stop_, &QPushButton::clicked, this, [this] { Run(ServiceAction::stop); });
    connect(uninstall_, &QPushButton::clicked, this, [this] { Run(ServiceAction::uninstall); });
    connect(about, &QToolButton::clicked, this, &ServiceControlDialog::ShowAbout);
    connect(&refresh_, &QTimer::timeout, this, &ServiceControlDialog::Refresh);
    refresh_.start(kRefreshMs);
}

void ServiceControlDialog::Refresh()
{
    if (services_.empty())
        return;
    if (std::optional<ActionButtons> enabled = ButtonsForState(QueryServiceState(services_.front().name))) {
        install_->setEnabled(enabled->install);
        start_->setEnabled(enabled->start);
        stop_->setEnabled(enabled->stop);
        uninstall_->setEnabled(enabled->uninstall);
    }
}

void ServiceControlDialog::Run(ServiceAction action)
{
    std::vector<ActionFailure> failures;
    {
        WaitCursor wait;
        failures = RunServiceAction(services_, action);
    }
    if (!failures.empty())
        prompter_.Tell(this, Prompter::Icon::warning, windowTitle(), DescribeFailures(action, failures));
}

void ServiceControlDialog::ShowAbout()
{
    prompter_.Tell(this, Prompter::Icon::information, "关于 qelServiceUI",
                   QString("qelServiceUI %1\n电子签章服务的安装、启动、停止和卸载").arg(QApplication::applicationVersion()));
}

void ServiceControlDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
    background.setColorAt(1, QColor(0xD6, 0xE2, 0xF0));
    painter.fillRect(rect(), background);
    painter.setPen(QColor(0xB0, 0x20, 0x20));
    painter.drawLine(24, 12, width() - 24, 12);
}

} // namespace desktop::ui
