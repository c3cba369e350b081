/*
 * Assembles the working window from the seal frame, the document with its view, signing that uses
 * the selected seal's serial through the local signer, and signature checks through the seal
 * library. After a failed save, the document reads the cause from the signer. The close guard
 * saves or confirms before ending the seal session.
 */
#include "SealToolFrame.h"

#include "KeyCertificate.h"
#include "LocalSigning.h"
#include "desktop/logic/signatures/SealLibraryChecks.h"
#include "wire/Utf8Text.h"

#include <utility>

namespace qel::desktop::ui {

// window_ is declared first, so it is bound from the parts before they are moved into seals_.
SealToolFrame::SealToolFrame(LocalSealFrame::Parts seals, FileChooser &files, bool filing)
    : window_(seals.window), seals_(std::move(seals)), document_(window_, files),
      view_(new DocumentView({window_, document_, files}))
{
    document_.SetOfdSealImage(OnOFDGetSignatureImageLocal);
    window_.SetView(view_);
    document_.SetView(view_->Host());
    QObject::connect(&document_, &ShellDocument::Opened, view_, &DocumentView::DocumentChanged);
    QObject::connect(&document_, &ShellDocument::Closed, view_, &DocumentView::DocumentChanged);
    QObject::connect(&document_, &ShellDocument::PageChanged, view_, &DocumentView::PageChanged);

    LocalSealClient &client = seals_.Client();
    // The lambdas hold client by reference; it lives inside seals_, a member, so it lasts as long
    // as the frame.
    signing_ = new ViewSigning({.view = *view_,
                                .signer =
                                    [&client](const SealListItem &seal) {
                                        return LocalSignerParams(client.Signer(), wire::field_text(seal.info.sn));
                                    },
                                .placementMarksModified = true});
    document_.SetSigningFailureCause([&client] {
        LocalSigner &signer = client.Signer();
        // Taking the failure clears it, so a cause is reported once and not carried into the next
        // save; an empty text means no cause.
        const auto failure = std::exchange(signer.failure, std::nullopt);
        return failure ? SigningFailureCause(*failure, signer.failureDetail, SealStep::save) : std::string();
    });
    // The seal tool binds the PIN change (ID_MOD_PIN) itself.
    signatures_ = new ViewSignatures({.view = *view_,
                                      .checks = SealLibraryChecks(),
                                      .filing = filing,
                                      .removeSeal =
                                          [&client](const SealListItem &seal) {
                                              client.RemoveLocalSeal(std::string(wire::field_text(seal.info.sn)));
                                          },
                                      .readCertificate = ReadCheckedSealCertificate});
    window_.SetCloseGuard([this] { return ConfirmClose(); });
}

bool SealToolFrame::ConfirmClose()
{
    // A modified document replaces the yes/no question with the save prompt, and cancelling that
    // prompt keeps the window open.
    if (document_.IsOpen() && document_.IsModified()) {
        if (!document_.SaveModified("退出盖印通前，是否保存对\"%1\"文档的更改？"))
            return false;
    } else if (window_.Prompts().Ask(&window_, Prompter::Icon::question, window_.Title(), "是否确定关闭盖印通？",
                                     Prompter::Buttons::yesNo) != Prompter::Answer::yes) {
        return false;
    }
    // The seal session ends only once the close is settled.
    seals_.Client().Shutdown();
    return true;
}

} // namespace qel::desktop::ui
