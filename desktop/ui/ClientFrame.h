// The gateway signing client's window at work: the main window with its
// gateway side and its document, the "OpenDocument" report, and the close
// that offers to save the document, reports "CloseClient" and lets the
// connection and the seals go.
#ifndef QEL_DESKTOP_UI_CLIENT_FRAME_H
#define QEL_DESKTOP_UI_CLIENT_FRAME_H

#include "ClientDocument.h"
#include "GatewayFrame.h"

namespace desktop::ui {

class ClientFrame {
public:
    ClientFrame(GatewayFrame::Parts gateway, FileChooser &files);

    GatewayFrame &Gateway() { return gateway_; }
    ClientDocument &Document() { return document_; }

private:
    GatewayFrame gateway_;
    ClientDocument document_;
};

} // namespace desktop::ui

#endif
