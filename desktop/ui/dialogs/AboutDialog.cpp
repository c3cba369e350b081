/*
 * Builds the about box and the splash from shared parts: an emblem taken from the style's standard
 * apply icon, and a product line made from QApplication's display name and version. Both read
 * names set on QApplication, so those must be set before either widget is built. The about box
 * adds shortcut help lines, plus an optional link button and an optional update button chosen
 * through AboutExtras.
 */
#include "AboutDialog.h"

#include "ShellOpen.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace qel::desktop::ui {

namespace {
QLabel *Emblem(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The style's standard icon is drawn at 48×48 pixels.
    label->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(48, 48));
    return label;
}
} // namespace

QString ProductLine()
{
    // A display name "X" with version "1.0" gives "X 1.0"; an empty name leaves a leading space.
    return QString("%1 %2").arg(QApplication::applicationDisplayName(), QApplication::applicationVersion());
}

AboutDialog::AboutDialog(QWidget *parent, const AboutExtras &extras) : QDialog(parent)
{
    setObjectName("AboutDialog");
    setWindowTitle(QString("关于 %1").arg(QApplication::applicationDisplayName()));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(Emblem(this));
    top->addWidget(new QLabel(ProductLine()), 1);
    layout->addLayout(top);
    const char *help[] = {"快捷帮助：",
                          "鼠标右键：取消签章状态",
                          "鼠标滚轮：显示上下滚动",
                          "Shift+鼠标滚轮：显示左右滚动",
                          "Ctrl+鼠标滚轮：显示缩放",
                          "z：100%显示",
                          "W：页宽适应",
                          "H：单页适应"};
    // Each help string gets its own label; the first one acts as the heading.
    for (const char *line : help)
        layout->addWidget(new QLabel(QString::fromUtf8(line)));
    if (!extras.companyUrl.isEmpty()) {
        auto *link = new QPushButton(extras.companyUrl);
        link->setObjectName("CompanyLink");
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet("color: #1a4fa0; text-decoration: underline; text-align: left;");
        // The address is copied into the lambda because extras is a reference that need not
        // outlive the dialog.
        const QString url = extras.companyUrl;
        connect(link, &QPushButton::clicked, this, [url] { OpenWebAddress(url); });
        layout->addWidget(link);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // An empty function means no update button; otherwise a click calls it directly.
    if (extras.checkForUpdate) {
        QPushButton *check = buttons->addButton("检查新版本", QDialogButtonBox::ActionRole);
        check->setObjectName("CheckNewVersion");
        connect(check, &QPushButton::clicked, this, extras.checkForUpdate);
    }
    layout->addWidget(buttons);
}

// With no parent and these flags, the splash is a frameless top-level window.
Splash::Splash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("Splash");
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(Emblem(this));
    top->addWidget(new QLabel(ProductLine()), 1);
    layout->addLayout(top);
    layout->addWidget(new QLabel("程序加载中......"));
    // adjustSize first, so rect() has its final size. On a 1920×1080 screen, a 400×100 splash
    // moves to (760, 490).
    adjustSize();
    // With no primary screen, the splash stays at its default position.
    if (QScreen *screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

} // namespace qel::desktop::ui
