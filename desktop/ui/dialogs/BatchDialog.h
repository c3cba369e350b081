// What the batch signing and batch verification dialogs share: folder rows
// with their browse buttons, the summary and step lines, the start/stop
// button, and the timer that feeds the run one file per tick. Closing is
// refused while a run is active.
#ifndef QEL_DESKTOP_UI_BATCH_DIALOG_H
#define QEL_DESKTOP_UI_BATCH_DIALOG_H

#include "desktop/logic/batch/BatchRun.h"
#include "FileChooser.h"
#include "Prompter.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

class QFormLayout;

namespace qel::desktop::ui {

class BatchDialog : public QDialog, protected BatchObserver {
    Q_OBJECT
public:
    // One file every tick_ms while running.
    static constexpr int kTickMs = 1000;

    QPushButton *StartButton() const { return start_; }
    QLabel *SummaryLine() const { return summary_; }
    QLabel *StepLine() const { return step_; }
    bool Running() { return Run().Running(); }

    // Start when idle, stop while running.
    void StartOrStop();
    void reject() override;

protected:
    BatchDialog(Prompter &prompter, FileChooser &chooser, QString caption, int tick_ms, QWidget *parent);

    // Adds "label [edit] [...]" to the form; the button runs browse on the edit.
    QLineEdit *AddPathRow(QFormLayout *form, const QString &label, const QString &name,
                          std::function<void(QLineEdit *)> browse);
    // A row whose button asks for a folder under browse_caption, starting at
    // the folder in the edit.
    QLineEdit *AddFolderRow(QFormLayout *form, const QString &label, const QString &name,
                            const QString &browse_caption);
    // Lays out the form, the two lines and the buttons; tool_tip goes on
    // the start button.
    void Arrange(QFormLayout *form, const QString &tool_tip);

    virtual BatchRun &Run() = 0;
    // Reads the fields, stores them and starts the run: the message that
    // keeps it from starting, or empty.
    virtual QString Begin() = 0;
    // After the run ended, the counts shown.
    virtual void AfterRun(bool completed) { (void)completed; }

    void Tell(const QString &text);

    Prompter &prompter_;
    FileChooser &chooser_;
    QString caption_;

private:
    void Summary(const std::string &text) override;
    void Step(const std::string &text) override;
    bool Continue(const std::string &question) override;
    void Ended(bool completed) override;
    void closeEvent(QCloseEvent *event) override;
    void OnTick();

    QPushButton *start_;
    QPushButton *cancel_;
    QLabel *summary_;
    QLabel *step_;
    QTimer timer_;
};

} // namespace qel::desktop::ui

#endif
