// The main window of both desktop programs: ribbon, status bar, the
// seal, signature and property panes around the document view, the
// window's own commands and its two timers (start-up, key events), whose
// work the connection and document layers plug in.
#ifndef QEL_DESKTOP_UI_MAIN_WINDOW_H
#define QEL_DESKTOP_UI_MAIN_WINDOW_H

#include "desktop/logic/app/AppIdentity.h"
#include "CommandSet.h"
#include "ProgramProfile.h"
#include "desktop/ui/dialogs/Prompter.h"
#include "desktop/logic/settings/RecentFiles.h"
#include "Ribbon.h"
#include "desktop/logic/settings/RibbonCustomisation.h"
#include "SealListPane.h"
#include "SignatureListPane.h"
#include "SignaturePropertiesPane.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>

#include <functional>
#include <memory>

namespace qel::desktop::ui {

// Timer intervals; tests shorten them.
struct ShellTimings {
    int startupDelayMs = 1000; // once, after the window is made: log in, run the job
    int keyEventTickMs = 1000; // key events queued by other threads, one per tick
    int commandRefreshMs = 250;
    int progressTickMs = 100; // the status-bar progress element moves on by one
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const AppIdentity &identity, Prompter &prompter, ShellTimings timings = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    CommandSet &Commands() { return *commands_; }
    Ribbon *RibbonBar() const { return ribbon_; }
    SealListPane *SealPane() const { return sealPane_; }
    SignatureListPane *SignaturePane() const { return signaturePane_; }
    SignaturePropertiesPane *PropertiesPane() const { return propertiesPane_; }
    // The application title: the caption of the client's message boxes.
    QString Title() const { return QString::fromStdString(identity_.title); }
    const AppIdentity &Identity() const { return identity_; }
    // What the shell does differently in this program.
    const ProgramProfile &Profile() const { return profile_; }
    Prompter &Prompts() { return prompter_; }

    // The document view in the middle of the window.
    void SetView(QWidget *view);
    QWidget *View() const { return centralWidget(); }

    // Status-bar elements: page buttons and slider, the page and resolution
    // panes.
    QLabel *PagePane() const { return pagePane_; }
    QSlider *PageSlider() const { return pageSlider_; }
    QLabel *ResolutionPane() const { return resolutionPane_; }
    // What to do now (while placing a seal), in the status bar; empty
    // hides it.
    void ShowHint(const QString &text);
    QLabel *HintPane() const { return hint_; }

    // The status bar's progress element: shown at 0, it moves on by one
    // every progressTickMs and goes at 101 or when hidden. -1 while hidden.
    void ShowProgress(bool show);
    int ProgressPosition() const { return progressPosition_; }
    QProgressBar *ProgressElement() const { return progress_; }

    // A document of page_count pages is open: the ribbon's page boxes list
    // "1" to page_count, the page slider spans them at page 1.
    void SetPageCount(int page_count);
    int PageCount() const { return pageCount_; }
    // The viewer shows 1-based page: the page boxes show the number, the
    // page pane shows it zero-padded to the digits of the page count.
    void ShowPageNumber(int page);

    // Runs once, startupDelayMs after the window was made.
    void SetStartupWork(std::function<void()> work) { startupWork_ = std::move(work); }
    // Runs every keyEventTickMs.
    void SetKeyEventWork(std::function<void()> work) { keyEventWork_ = std::move(work); }
    // Asked before the window closes; false keeps it open.
    void SetCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

    // The options sheet (ID_TOOLS_OPTIONS and the ribbon's customise requests)
    // on one of its pages; what it changes is applied and kept at once.
    void OpenOptions(Ribbon::Customise page);

    void ApplyLook(int command);
    int CurrentLook() const { return look_; }

    // The recent-file list, shown in the application menu's "历史"; choosing
    // an entry requests its document.
    void AddRecentFile(const QString &path);
    void RemoveRecentFile(const QString &path);

signals:
    // A document to open: dropped on the window, handed over by a later
    // start of the program or chosen from the recent-file list.
    void DocumentRequested(const QString &path);
    // After the page number went to the ribbon and the status bar.
    void PageNumberShown(int page);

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
    void ApplyCustomisation(const RibbonCustomisation &customisation);
    void SaveLayout() const;
    void RestoreLayout();
    void ShowRecentFiles();

    const AppIdentity &identity_;
    const ProgramProfile &profile_;
    RecentFiles recent_;
    Prompter &prompter_;
    std::unique_ptr<CommandSet> commands_;
    Ribbon *ribbon_;
    RibbonCustomisationStore ribbonStore_;
    RibbonCustomisation customisation_;
    SealListPane *sealPane_ = nullptr;
    SignatureListPane *signaturePane_ = nullptr;
    SignaturePropertiesPane *propertiesPane_ = nullptr;
    QLabel *pagePane_ = nullptr;
    QSlider *pageSlider_ = nullptr;
    QLabel *resolutionPane_ = nullptr;
    QLabel *hint_ = nullptr;
    QProgressBar *progress_ = nullptr;
    int progressPosition_ = -1;
    int pageCount_ = 0;
    QTimer progressTimer_;
    QTimer startupTimer_;
    QTimer keyEventTimer_;
    std::function<void()> startupWork_;
    std::function<void()> keyEventWork_;
    std::function<bool()> closeGuard_;
    int look_ = 0;
};

} // namespace qel::desktop::ui

#endif
