/*
 * Connects the gateway client to the main window. The seal command logs in, start-up and key ticks
 * drive the client, and unlock requests from the seal pane go to it. Jobs announced on the receive
 * thread run on the window's thread. It also answers the client's host calls for a login dialog
 * and for raising the window.
 */
#include "GatewayFrame.h"

#include "desktop/ui/dialogs/LoginDialog.h"
#include "PaintingWait.h"

namespace qel::desktop::ui {

// sealWindow_ is declared before client_, so it exists when client_ takes it and *this as host.
GatewayFrame::GatewayFrame(Parts parts)
    : window_(parts.window), settings_(parts.settings), sealWindow_(parts.window),
      client_(GatewayClient::Parts{parts.settings, parts.store, parts.transport, parts.imaging, std::move(parts.temp),
                                   *this, sealWindow_, std::move(parts.nowMs)})
{
    CommandSet &commands = window_.Commands();
    commands.SetHandler(
        ID_VIEW_ESEAL, [this] { client_.Login(); },
        [this] {
            // The command is always enabled, and checked only while connected with the seal pane
            // showing.
            return CommandState{true, client_.Session().Connected() && window_.SealPane()->isVisible()};
        });
    connect(window_.SealPane(), &SealListPane::UnlockRequested, this,
            [this](const QString &serial) { client_.UnlockAgain(serial.toStdString()); });
    window_.SetStartupWork([this] { client_.Startup(); });
    window_.SetKeyEventWork([this] { client_.Tick(); });
    client_.Session().SetWaiter(WaitPainting);
    // Called on the receive thread: the window thread runs the job.
    client_.Session().SetJobArrived([this] {
        QMetaObject::invokeMethod(
            this, [this] { client_.RunPushedJobs(); }, Qt::QueuedConnection);
    });
}

GatewayFrame::~GatewayFrame() = default;

bool GatewayFrame::AskLogin(GatewayLogin &login)
{
    LoginDialog dialog(login, settings_, window_.Prompts(), &window_);
    return dialog.exec() == QDialog::Accepted;
}

void GatewayFrame::BringToFront()
{
    window_.raise();
    window_.activateWindow();
}

} // namespace qel::desktop::ui
