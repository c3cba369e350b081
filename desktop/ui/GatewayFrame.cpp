/*
 * Joins the gateway client to the main window. The constructor builds the client with the frame
 * itself as its user-facing side, hooks a command and the two window timers, and moves pushed jobs
 * onto the window thread. The remaining methods answer the client with login and PIN dialogs,
 * warnings, the progress display and changes to the seal pane.
 */
#include "GatewayFrame.h"

#include "LoginDialog.h"
#include "PinDialog.h"

namespace desktop::ui {

GatewayFrame::GatewayFrame(Parts parts)
    : window_(parts.window),
      client_(GatewayClient::Parts{parts.window.Settings(), parts.store, parts.transport, parts.imaging,
                                   std::move(parts.temp), *this, std::move(parts.nowMs)})
{
    CommandSet &commands = window_.Commands();
    // The second state value is true only while the session is connected and the seal pane is
    // visible.
    commands.SetHandler(32792, [this] { client_.Login(); }, [this] {
        return CommandState{true, client_.Session().Connected() && window_.SealPane()->isVisible()};
    });
    window_.SetStartupWork([this] { client_.Startup(); });
    window_.SetKeyEventWork([this] { client_.Tick(); });
    // Called on the receive thread: the window thread runs the job.
    client_.Session().SetJobArrived([this] {
        // A queued call is posted to this object's thread, so the receive thread returns at once
        // and RunPushedJobs runs in the window's event loop.
        QMetaObject::invokeMethod(this, [this] { client_.RunPushedJobs(); }, Qt::QueuedConnection);
    });
}

GatewayFrame::~GatewayFrame() = default;

void GatewayFrame::Warn(const std::string &caption, const std::string &text)
{
    window_.Prompts().Tell(&window_, Prompter::Icon::warning, QString::fromStdString(caption),
                           QString::fromStdString(text));
}

bool GatewayFrame::AskLogin(GatewayLogin &login)
{
    LoginDialog dialog(login, window_.Settings(), window_.Prompts(), &window_);
    // Cancelling or closing the dialog returns false.
    return dialog.exec() == QDialog::Accepted;
}

std::optional<UnlockedSeal> GatewayFrame::AskUnlock(SealKeys &keys, const std::string &serial,
                                                    const std::string &caption)
{
    PinDialog dialog(keys, window_.Prompts(), QString::fromStdString(serial), PinDialog::Mode::unlock,
                     QString::fromStdString(caption), &window_);
    // A cancelled unlock yields no seal.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Unlocked();
}

void GatewayFrame::AskPinChange(SealKeys &keys, const std::string &serial, const std::string &caption)
{
    // The temporary dialog is destroyed after exec; its result is ignored.
    PinDialog(keys, window_.Prompts(), QString::fromStdString(serial), PinDialog::Mode::change,
              QString::fromStdString(caption), &window_)
        .exec();
}

void GatewayFrame::ShowProgress(bool show)
{
    window_.ShowProgress(show);
}

void GatewayFrame::ToggleSealPane()
{
    // Flipping visibility also changes the state that the command handler reports the next time it
    // is queried.
    window_.SealPane()->setVisible(!window_.SealPane()->isVisible());
}

void GatewayFrame::BringToFront()
{
    window_.raise();
    window_.activateWindow();
}

void GatewayFrame::SealInserted(std::shared_ptr<const SealListItem> item)
{
    window_.SealPane()->InsertSeal(std::move(item));
}

void GatewayFrame::SealRemoved(const std::string &serial)
{
    window_.SealPane()->RemoveSeal(QString::fromStdString(serial));
}

void GatewayFrame::SealsCleared()
{
    window_.SealPane()->Clear();
}

} // namespace desktop::ui
