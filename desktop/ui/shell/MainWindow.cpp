/*
 * Builds and runs the main window. The constructor creates the command set, ribbon, status bar and
 * docked panes and routes the window's own commands. It then applies the initial look, the saved
 * dock layout, the recent-file menu and the saved ribbon customisation before sizing the window. A
 * single-shot start-up timer, a repeating key-event timer and a progress timer drive deferred
 * work. Command states are refreshed whenever something they read changes: the look, pane
 * visibility, customisation or showing the window. Closing asks the close guard, stops the
 * key-event timer and writes the dock layout.
 */
#include "MainWindow.h"

#include "desktop/ui/dialogs/AboutDialog.h"
#include "Looks.h"
#include "OptionsSheet.h"
#include "RibbonCommandGroups.h"
#include "desktop/logic/settings/SettingsKey.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>

namespace qel::desktop::ui {

namespace {
// Longest layout string RestoreLayout will read back.
constexpr size_t kLayoutCapacity = 64 * 1024;
// The position at which the progress element hides. The bar's range stops at 100, so one tick past
// 100 ends it.
constexpr int kProgressEnd = 101;
constexpr int kProgressHeight = 22;
constexpr int kProgressMaxWidth = 150;
constexpr int kProgressMinWidth = 20;
// The first size: room for the document beside the panes, never less than
// the ribbon needs, at most the screen where there is one of that size.
constexpr QSize kPreferredSize(1280, 800);

// "%02d" for 10-99 pages, "%03d" for 100-999, "%04d" for 1,000-9,999,
// else plain.
QString PaddedPageNumber(int page, int page_count)
{
    // For 250 pages, digits is 3, so page 7 becomes "007". For 5 or 12000 pages, digits is 0 and
    // arg gives plain "7".
    const int digits =
        page_count >= 10 && page_count <= 9999 ? static_cast<int>(QString::number(page_count).size()) : 0;
    return QString("%1").arg(page, digits, 10, QChar('0'));
}

SettingsKey LayoutKey(const AppIdentity &identity)
{
    return SettingsKey(identity.frameworkKey).Subkey("Settings");
}
} // namespace

// Members are built in declaration order, so commands_ exists before the Ribbon that takes
// *commands_. The window keeps references to identity and prompter, so both must outlive it.
MainWindow::MainWindow(const AppIdentity &identity, Prompter &prompter, ShellTimings timings, QWidget *parent)
    : QMainWindow(parent), identity_(identity), profile_(ProfileOf(identity.kind)),
      recent_(SettingsKey(identity.frameworkKey)), prompter_(prompter),
      commands_(std::make_unique<CommandSet>(profile_.commands, this)),
      ribbon_(new Ribbon(profile_.ribbon, *commands_, this)),
      ribbonStore_(SettingsKey(identity.frameworkKey), DefaultCustomisation(profile_.ribbon),
                   QuickAccessCommands(profile_.ribbon, profile_.commands))
{
    setObjectName("MainWindow");
    setWindowTitle(QString::fromStdString(identity.title));
    setAcceptDrops(true);
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    commands_->SetRefreshInterval(timings.commandRefreshMs);

    setMenuWidget(ribbon_);
    connect(ribbon_, &Ribbon::CustomiseRequested, this, &MainWindow::OpenOptions);
    // A grey area that fills the middle until SetView supplies the document view. QMainWindow
    // takes ownership of it.
    auto *placeholder = new QWidget;
    placeholder->setObjectName("DocumentArea");
    placeholder->setAutoFillBackground(true);
    QPalette gray = placeholder->palette();
    gray.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    placeholder->setPalette(gray);
    setCentralWidget(placeholder);
    // The panes and status bar must exist before the routing, because its state functions capture
    // their pointers when made. Routing comes before ApplyLook so that its refresh sees the look
    // handlers. restoreState can only place docks that already exist.
    BuildStatusBar();
    BuildPanes();
    RouteWindowCommands();
    ApplyLook(kInitialLook);
    RestoreLayout();
    ShowRecentFiles();
    ApplyCustomisation(ribbonStore_.Load());
    // On a 1024x768 available area the size becomes 1024x768, then widens if the ribbon's minimum
    // is larger.
    QSize size = kPreferredSize;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size.expandedTo(minimumSizeHint()));

    progressTimer_.setInterval(timings.progressTickMs);
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        // Starting at 0 with 100 ms ticks, the element hides after 101 ticks, about 10 s.
        // ShowProgress(false) also stops this timer.
        if (++progressPosition_ >= kProgressEnd)
            ShowProgress(false);
        else
            progress_->setValue(progressPosition_);
    });

    // SetStartupWork must be called before this delay ends, or the work never runs.
    startupTimer_.setSingleShot(true);
    connect(&startupTimer_, &QTimer::timeout, this, [this] {
        raise();
        activateWindow();
        if (startupWork_)
            startupWork_();
    });
    startupTimer_.start(timings.startupDelayMs);
    connect(&keyEventTimer_, &QTimer::timeout, this, [this] {
        if (keyEventWork_)
            keyEventWork_();
    });
    keyEventTimer_.start(timings.keyEventTickMs);
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName("StatusBar");
    // The button takes its icon and enabled state from the shared command action.
    auto addButton = [&](int id) {
        auto *button = new QToolButton(bar);
        button->setDefaultAction(commands_->Action(id));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return button;
    };
    bar->addWidget(addButton(IDC_PAGE_PREV));
    pagePane_ = new QLabel("当前页");
    pagePane_->setObjectName("PagePane");
    bar->addWidget(pagePane_);
    bar->addWidget(addButton(IDC_PAGE_NEXT));
    pageSlider_ = new QSlider(Qt::Horizontal);
    pageSlider_->setObjectName("IDC_STATUSBAR_PAGE_SLIDER");
    // The slider spans 1 to 1 until SetPageCount gives a real range.
    pageSlider_->setRange(1, 1);
    pageSlider_->setFixedWidth(160);
    bar->addWidget(pageSlider_);
    hint_ = new QLabel;
    hint_->setObjectName("StatusHint");
    hint_->hide();
    // Stretch 1 lets the hint take the bar's spare width.
    bar->addWidget(hint_, 1);

    resolutionPane_ = new QLabel(profile_.resolutionLabel);
    resolutionPane_->setObjectName("IDC_STATUSBAR_DPI");
    bar->addPermanentWidget(resolutionPane_);
    auto *zoomSlider = new QSlider(Qt::Horizontal);
    zoomSlider->setObjectName("IDC_STATUSBAR_ZOOM_SLIDER");
    zoomSlider->setFixedWidth(120);
    bar->addPermanentWidget(zoomSlider);
    bar->addPermanentWidget(addButton(ID_FILE_PRINT_PREVIEW));

    // Stays in the bar, shown and hidden: Qt 6.4's removeWidget hides the
    // widget that follows the removed one (here the resolution pane).
    progress_ = new QProgressBar;
    progress_->setObjectName("StatusProgress");
    progress_->setRange(0, kProgressEnd - 1);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(kProgressHeight);
    bar->addWidget(progress_);
    progress_->hide();
}

// Hiding resets the position to -1. Showing restarts from 0, unless the bar is too narrow.
void MainWindow::ShowProgress(bool show)
{
    QStatusBar *bar = statusBar();
    if (!show) {
        progressTimer_.stop();
        progress_->hide();
        progressPosition_ = -1;
        return;
    }
    // A quarter of the bar, at most 150. A 400 px bar gives 100. A 60 px bar gives 15, so the
    // element stays hidden and the position and timer are left as they were.
    const int width = std::min(bar->width() / 4, kProgressMaxWidth);
    if (width < kProgressMinWidth)
        return;
    progress_->setFixedWidth(width);
    progress_->show();
    progressPosition_ = 0;
    progress_->setValue(0);
    progressTimer_.start();
}

void MainWindow::ShowHint(const QString &text)
{
    hint_->setText(text);
    hint_->setVisible(!text.isEmpty());
}

void MainWindow::SetPageCount(int page_count)
{
    // Negative counts act as 0: the page boxes empty and the slider spans 1 to 1.
    pageCount_ = std::max(page_count, 0);
    QStringList numbers;
    for (int page = 1; page <= pageCount_; ++page)
        numbers << QString::number(page);
    // Every combo box in the ribbon whose objectName matches the IDC_TO_PAGE action gets the list.
    // The action must exist in this profile's commands.
    for (QComboBox *box : ribbon_->findChildren<QComboBox *>(commands_->Action(IDC_TO_PAGE)->objectName())) {
        box->clear();
        box->addItems(numbers);
    }
    pageSlider_->setRange(1, std::max(pageCount_, 1));
    pageSlider_->setValue(1);
}

void MainWindow::ShowPageNumber(int page)
{
    // Only the edit text changes, so the item list stays as SetPageCount left it.
    for (QComboBox *box : ribbon_->findChildren<QComboBox *>(commands_->Action(IDC_TO_PAGE)->objectName()))
        box->setEditText(QString::number(page));
    pagePane_->setText(PaddedPageNumber(page, pageCount_));
    emit PageNumberShown(page);
}

void MainWindow::BuildPanes()
{
    sealPane_ = new SealListPane(*commands_, this);
    signaturePane_ = new SignatureListPane(*commands_, this);
    propertiesPane_ = new SignaturePropertiesPane(*commands_, this);
    addDockWidget(Qt::LeftDockWidgetArea, sealPane_);
    addDockWidget(Qt::RightDockWidgetArea, signaturePane_);
    splitDockWidget(signaturePane_, propertiesPane_, Qt::Vertical);
    resizeDocks({sealPane_, signaturePane_}, {150, 250}, Qt::Horizontal);
    resizeDocks({signaturePane_, propertiesPane_}, {150, 400}, Qt::Vertical);
    for (QDockWidget *pane : {static_cast<QDockWidget *>(sealPane_), static_cast<QDockWidget *>(signaturePane_),
                              static_cast<QDockWidget *>(propertiesPane_)})
        connect(pane, &QDockWidget::visibilityChanged, commands_.get(), &CommandSet::Refresh);
    connect(signaturePane_, &SignatureListPane::PropertiesCleared, propertiesPane_,
            [this] { propertiesPane_->ShowVerifyResult(nullptr); });
}

void MainWindow::TogglePane(QDockWidget *pane)
{
    pane->setVisible(!pane->isVisible());
}

void MainWindow::RouteWindowCommands()
{
    CommandSet &c = *commands_;
    // Each state is always enabled and checked while its widget is visible. It holds the widget
    // pointer it was given, not the member.
    auto visible = [](QWidget *widget) { return [widget] { return CommandState{true, widget->isVisible()}; }; };
    c.SetHandler(
        ID_VIEW_ESEAL, [this] { TogglePane(sealPane_); }, visible(sealPane_));
    c.SetHandler(
        ID_VIEW_SIGNATURE,
        [this] {
            signaturePane_->setWindowTitle("签章");
            TogglePane(signaturePane_);
        },
        visible(signaturePane_));
    c.SetHandler(
        ID_VIEW_PROPERTIES, [this] { TogglePane(propertiesPane_); }, visible(propertiesPane_));
    c.SetHandler(
        ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); }, visible(statusBar()));
    c.SetHandler(ID_APP_ABOUT, [this] { AboutDialog(this).exec(); });
    c.SetHandler(ID_APP_EXIT, [this] { close(); });
    c.SetHandler(ID_TOOLS_OPTIONS, [this] { OpenOptions(Ribbon::Customise::ribbon); });
    // Each look command applies its palette, and only the command equal to look_ shows as checked.
    for (const Look &look : Looks()) {
        const CommandId id = look.command;
        c.SetHandler(
            id, [this, id] { ApplyLook(id); },
            [this, id] {
                return CommandState{true, look_ == id};
            });
    }
}

void MainWindow::OpenOptions(Ribbon::Customise page)
{
    // A fresh sheet each time, seeded with the current customisation and the store's defaults.
    OptionsSheet sheet(profile_.ribbon, *commands_, RibbonCommandGroups(profile_.ribbon, profile_.commands),
                       customisation_, ribbonStore_.Defaults(), this);
    sheet.ShowPage(page == Ribbon::Customise::ribbon ? OptionsSheet::ribbonPage : OptionsSheet::quickAccessPage);
    // Cancelling keeps the ribbon and the stored customisation unchanged. Accepting applies the
    // result and then saves it.
    if (sheet.exec() != QDialog::Accepted)
        return;
    ApplyCustomisation(sheet.Result());
    ribbonStore_.Save(customisation_);
}

void MainWindow::ApplyCustomisation(const RibbonCustomisation &customisation)
{
    customisation_ = customisation;
    ribbon_->Apply(customisation_);
    // The window's layout leaves the ribbon out of its minimum.
    setMinimumWidth(ribbon_->minimumWidth());
    // Routing may now point at commands the customisation added or moved, so their states are
    // refreshed.
    commands_->Refresh();
}

void MainWindow::SetView(QWidget *view)
{
    setCentralWidget(view);
}

void MainWindow::ApplyLook(int command)
{
    // Unknown command ids are ignored, leaving look_ and the palette unchanged.
    for (const Look &look : Looks()) {
        if (look.command == command) {
            look_ = command;
            QApplication::setPalette(look.palette);
            commands_->Refresh();
            return;
        }
    }
}

void MainWindow::AddRecentFile(const QString &path)
{
    recent_.Add(path.toStdString());
    ShowRecentFiles();
}

void MainWindow::RemoveRecentFile(const QString &path)
{
    recent_.Remove(path.toStdString());
    ShowRecentFiles();
}

void MainWindow::ShowRecentFiles()
{
    QMenu *menu = ribbon_->RecentFilesMenu();
    // Some ribbons have no recent-files menu, and then nothing is shown.
    if (!menu)
        return;
    menu->clear();
    int number = 0;
    for (const std::string &file : recent_.Paths()) {
        const QString path = QString::fromStdString(file);
        // Entries get mnemonics &1, &2 and so on. Ampersands in paths are doubled so "a&b.pdf"
        // displays as written.
        QAction *entry = menu->addAction(QString("&%1 %2").arg(++number).arg(QString(path).replace("&", "&&")));
        connect(entry, &QAction::triggered, this, [this, path] { emit DocumentRequested(path); });
    }
    menu->setEnabled(!menu->isEmpty());
}

void MainWindow::SaveLayout() const
{
    // Base64 makes the binary dock state storable as text.
    const QByteArray state = saveState().toBase64();
    LayoutKey(identity_).Write("WindowState", {state.constData(), static_cast<size_t>(state.size())});
}

void MainWindow::RestoreLayout()
{
    // With no stored value, the layout from BuildPanes stays.
    if (auto state = LayoutKey(identity_).ReadLong("WindowState", kLayoutCapacity))
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*state)));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    commands_->Refresh();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A guard that returns false cancels the close. Nothing is stopped or saved.
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    // Stopped before saving so no key-event work runs while the window closes.
    keyEventTimer_.stop();
    SaveLayout();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts any drag carrying URLs. The drop itself checks for local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // Only the first local file is requested. Remote URLs are skipped, and without a local one no
    // signal is sent.
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            emit DocumentRequested(url.toLocalFile());
            break;
        }
    }
}

} // namespace qel::desktop::ui
