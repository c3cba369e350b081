// The seal tool's window at work: the seals of the local keys, the document
// and the document view with its signing and signature commands, signing
// and checking digests with the seal library on the keys plugged in; the
// close that offers to save the document first and then ends the seal
// library's session.
#ifndef QEL_DESKTOP_SEAL_TOOL_FRAME_H
#define QEL_DESKTOP_SEAL_TOOL_FRAME_H

#include "desktop/ui/view/DocumentView.h"
#include "LocalSealFrame.h"
#include "desktop/ui/shell/ShellDocument.h"
#include "desktop/ui/view/ViewSignatures.h"
#include "desktop/ui/view/ViewSigning.h"

namespace qel::desktop::ui {

class SealToolFrame {
public:
    // filing: whether the certificate dialog offers the registry query.
    SealToolFrame(LocalSealFrame::Parts seals, FileChooser &files, bool filing = true);

    LocalSealFrame &Seals() { return seals_; }
    ShellDocument &Document() { return document_; }
    DocumentView &View() { return *view_; }
    ViewSigning &Signing() { return *signing_; }
    ViewSignatures &Signatures() { return *signatures_; }

private:
    bool ConfirmClose();

    MainWindow &window_;
    LocalSealFrame seals_;
    ShellDocument document_;
    DocumentView *view_;
    ViewSigning *signing_;
    ViewSignatures *signatures_;
};

} // namespace qel::desktop::ui

#endif
