/*
 * Puts the gateway frame and the client document on one window. Each opened document's page count
 * is reported as "OpenDocument". Closing saves the document first and shuts the gateway down only
 * if that save goes through; otherwise the window stays open.
 */
#include "ClientFrame.h"

namespace desktop::ui {

ClientFrame::ClientFrame(GatewayFrame::Parts gateway, FileChooser &files)
    : gateway_(gateway), document_(gateway.window, files)
{
    QObject::connect(&document_, &ClientDocument::Opened, &gateway_,
                     [this](int page_count) { gateway_.Client().SendReport("OpenDocument", {{"pageCnt", page_count}}); });
    gateway.window.SetCloseGuard([this] {
        if (!document_.SaveModified())
            return false;
        gateway_.Shutdown();
        return true;
    });
}

} // namespace desktop::ui
