// The main window of the gateway signing client: ribbon, status bar, the
// seal, signature and property panes around the document view, the
// window's own commands and its two timers (start-up, key events), whose
// work the connection and document layers plug in.
#ifndef QEL_DESKTOP_UI_MAIN_WINDOW_H
#define QEL_DESKTOP_UI_MAIN_WINDOW_H

#include "AppIdentity.h"
#include "ClientSettings.h"
#include "CommandSet.h"
#include "Prompter.h"
#include "Ribbon.h"
#include "SealListPane.h"
#include "SignatureListPane.h"
#include "SignaturePropertiesPane.h"

#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QTimer>

#include <functional>
#include <memory>

namespace desktop::ui {

// Timer intervals; tests shorten them.
struct ShellTimings {
    int startupDelayMs = 1000; // once, after the window is made: log in, run the job
    int keyEventTickMs = 1000; // key events queued by other threads, one per tick
    int commandRefreshMs = 250;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const AppIdentity &identity, ClientSettings &settings, const ClientSettingsStore &store,
               Prompter &prompter, ShellTimings timings = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    CommandSet &Commands() { return *commands_; }
    Ribbon *RibbonBar() const { return ribbon_; }
    SealListPane *SealPane() const { return sealPane_; }
    SignatureListPane *SignaturePane() const { return signaturePane_; }
    SignaturePropertiesPane *PropertiesPane() const { return propertiesPane_; }
    ClientSettings &Settings() { return settings_; }
    Prompter &Prompts() { return prompter_; }

    // The document view in the middle of the window.
    void SetView(QWidget *view);
    QWidget *View() const { return centralWidget(); }

    // Status-bar elements: page buttons and slider, the page and resolution
    // panes, the zoom slider.
    QLabel *PagePane() const { return pagePane_; }
    QSlider *PageSlider() const { return pageSlider_; }
    QLabel *ResolutionPane() const { return resolutionPane_; }
    QSlider *ZoomSlider() const { return zoomSlider_; }

    // Runs once, startupDelayMs after the window was made.
    void SetStartupWork(std::function<void()> work) { startupWork_ = std::move(work); }
    // Runs every keyEventTickMs.
    void SetKeyEventWork(std::function<void()> work) { keyEventWork_ = std::move(work); }
    // Asked before the window closes; false keeps it open.
    void SetCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

    void ApplyLook(int command);
    int CurrentLook() const { return look_; }

signals:
    // A document to open: dropped on the window or handed over by a later
    // start of the program.
    void DocumentRequested(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildStatusBar();
    void BuildPanes();
    void RouteWindowCommands();
    void TogglePane(QDockWidget *pane);
    void SaveLayout() const;
    void RestoreLayout();

    const AppIdentity &identity_;
    ClientSettings &settings_;
    const ClientSettingsStore &store_;
    Prompter &prompter_;
    std::unique_ptr<CommandSet> commands_;
    Ribbon *ribbon_;
    SealListPane *sealPane_ = nullptr;
    SignatureListPane *signaturePane_ = nullptr;
    SignaturePropertiesPane *propertiesPane_ = nullptr;
    QLabel *pagePane_ = nullptr;
    QSlider *pageSlider_ = nullptr;
    QLabel *resolutionPane_ = nullptr;
    QSlider *zoomSlider_ = nullptr;
    QTimer startupTimer_;
    QTimer keyEventTimer_;
    std::function<void()> startupWork_;
    std::function<void()> keyEventWork_;
    std::function<bool()> closeGuard_;
    int look_ = 0;
};

} // namespace desktop::ui

#endif
