/*
 * Base dialog for batch runs paced by a timer. A subclass lays out its rows with AddFolderRow and
 * then Arrange, and supplies Run and Begin. Start calls Begin and then ticks the run until it
 * stops. The run reports back through Summary, Step, Continue and Ended. While it runs, the start
 * button becomes a stop button, and Cancel, Escape and closing are refused.
 */
#include "BatchDialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qel::desktop::ui {

BatchDialog::BatchDialog(Prompter &prompter, FileChooser &chooser, QString caption, int tick_ms, QWidget *parent)
    : QDialog(parent), prompter_(prompter), chooser_(chooser), caption_(std::move(caption)),
      start_(new QPushButton("开始")), cancel_(new QPushButton("取消")), summary_(new QLabel), step_(new QLabel)
{
    start_->setObjectName("Start");
    start_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    cancel_->setObjectName("Cancel");
    summary_->setObjectName("Summary");
    step_->setObjectName("Step");
    summary_->setWordWrap(true);
    timer_.setInterval(tick_ms);
    connect(&timer_, &QTimer::timeout, this, &BatchDialog::OnTick);
    connect(start_, &QPushButton::clicked, this, &BatchDialog::StartOrStop);
    connect(cancel_, &QPushButton::clicked, this, &BatchDialog::reject);
}

QLineEdit *BatchDialog::AddPathRow(QFormLayout *form, const QString &label, const QString &name,
                                   std::function<void(QLineEdit *)> browse)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setMinimumWidth(360);
    auto *button = new QToolButton;
    button->setObjectName(name + "Browse");
    button->setText("...");
    // browse is moved into the lambda, which then owns it for as long as the button exists.
    connect(button, &QToolButton::clicked, this, [edit, browse = std::move(browse)] { browse(edit); });
    auto *row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    form->addRow(label, row);
    return edit;
}

QLineEdit *BatchDialog::AddFolderRow(QFormLayout *form, const QString &label, const QString &name,
                                     const QString &browse_caption)
{
    return AddPathRow(form, label, name, [this, browse_caption](QLineEdit *edit) {
        // The browser starts at the field's current text; a cancelled choice comes back empty and
        // leaves the field unchanged.
        const QString folder = chooser_.Folder(this, browse_caption, edit->text());
        if (!folder.isEmpty())
            edit->setText(folder);
    });
}

// Call this once, after all rows are in the form: QVBoxLayout(this) installs the dialog's layout.
void BatchDialog::Arrange(QFormLayout *form, const QString &tool_tip)
{
    start_->setToolTip(tool_tip);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(summary_);
    layout->addWidget(step_);
    layout->addLayout(buttons);
}

void BatchDialog::StartOrStop()
{
    // While a run is going, the button only asks it to stop. Its label goes back to "开始" only in
    // Ended.
    if (Run().Running()) {
        Run().Stop();
        return;
    }
    summary_->clear();
    step_->clear();
    // An empty string means the run started; any other text is shown, and the button and timer
    // stay unchanged.
    const QString refused = Begin();
    if (!refused.isEmpty()) {
        Tell(refused);
        return;
    }
    start_->setText("停止");
    start_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    cancel_->setEnabled(false);
    timer_.start();
}

void BatchDialog::OnTick()
{
    // A question of the run opens a modal loop: no tick may start inside it.
    timer_.stop();
    // The timer restarts only while the run is still going, so a run that ends inside Tick gets no
    // further ticks.
    Run().Tick();
    if (Run().Running())
        timer_.start();
}

void BatchDialog::reject()
{
    // Cancel and Escape do nothing while a run is going.
    if (!Run().Running())
        QDialog::reject();
}

void BatchDialog::closeEvent(QCloseEvent *event)
{
    if (Run().Running())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void BatchDialog::Tell(const QString &text)
{
    prompter_.Tell(this, Prompter::Icon::information, caption_, text);
}

void BatchDialog::Summary(const std::string &text)
{
    summary_->setText(QString::fromStdString(text));
    // repaint draws the text at once instead of waiting for the event loop.
    summary_->repaint();
}

void BatchDialog::Step(const std::string &text)
{
    step_->setText(QString::fromStdString(text));
    step_->repaint();
}

bool BatchDialog::Continue(const std::string &question)
{
    // Any answer other than yes counts as no.
    return prompter_.Ask(this, Prompter::Icon::question, caption_, QString::fromStdString(question),
                         Prompter::Buttons::yesNo) == Prompter::Answer::yes;
}

void BatchDialog::Ended(bool completed)
{
    // The timer stops here too, so an end reported from outside a tick also halts ticking. The
    // buttons are reset before AfterRun sees the result.
    timer_.stop();
    start_->setText("开始");
    start_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    cancel_->setEnabled(true);
    AfterRun(completed);
}

} // namespace qel::desktop::ui
