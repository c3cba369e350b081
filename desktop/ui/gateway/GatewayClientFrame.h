// The gateway signing client's window at work: the main window with its
// gateway side and settings (the setup command), its document, its signing
// jobs and the document view with its signing and signature commands
// (signing over the gateway, checking digests over it while logged in) and
// the jobs' keyword hints, the "OpenDocument" report, and the close that
// offers to save the document, reports "CloseClient" and lets the
// connection and the seals go.
#ifndef QEL_DESKTOP_UI_GATEWAY_CLIENT_FRAME_H
#define QEL_DESKTOP_UI_GATEWAY_CLIENT_FRAME_H

#include "desktop/ui/view/DocumentView.h"
#include "GatewayFrame.h"
#include "desktop/logic/gateway/GatewaySigning.h"
#include "JobFrame.h"
#include "JobHints.h"
#include "desktop/ui/shell/ShellDocument.h"
#include "ViewAnnotations.h"
#include "desktop/ui/view/ViewSignatures.h"
#include "desktop/ui/view/ViewSigning.h"

namespace qel::desktop::ui {

class GatewayClientFrame {
public:
    // local: the seal library's checks on this machine, of a seal
    // signature's certificates always and of its digest while no gateway is
    // logged in (the gateway's service checks it then); filing: whether the
    // certificate dialog offers the registry query; http: the transfers of
    // signing jobs.
    GatewayClientFrame(GatewayFrame::Parts gateway, FileChooser &files, SignatureChecks local, bool filing = true,
                       JobHttp http = {});

    GatewayFrame &Gateway() { return gateway_; }
    ShellDocument &Document() { return document_; }
    DocumentView &View() { return *view_; }
    ViewSigning &Signing() { return *signing_; }
    ViewSignatures &Signatures() { return *signatures_; }
    JobFrame &Jobs() { return jobs_; }
    JobHints &Hints() { return *hints_; }
    // Null without a temporary folder for the pictures.
    ViewAnnotations *Annotations() { return annotations_; }

private:
    void Report(const char *title, int page);
    // Why the gateway made no signature at the step, once; empty when it did.
    std::string TakeSigningFailureCause(SealStep step);

    GatewayFrame gateway_;
    ShellDocument document_;
    JobFrame jobs_;
    DocumentView *view_;
    // The signing callbacks' user data: PDF signatures are made when the
    // document is saved, so it lives as long as the window.
    GatewaySigner signer_;
    ViewSigning *signing_;
    ViewSignatures *signatures_;
    JobHints *hints_;
    ViewAnnotations *annotations_ = nullptr;
};

} // namespace qel::desktop::ui

#endif
