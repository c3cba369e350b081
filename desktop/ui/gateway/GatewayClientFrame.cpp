/*
 * Wires the gateway side, the document, the jobs and the document view together in one
 * constructor. The document's open, close and page signals drive the view. The view's signing,
 * signature, hint and annotation parts get callbacks into the shared GatewaySigner and gateway
 * client. signer_ collects each gateway signing's probe answer and failure, which the callbacks
 * take out once with std::exchange. The close guard saves the document before the gateway shuts
 * down.
 */
#include "GatewayClientFrame.h"

#include "wire/Utf8Text.h"
#include "desktop/ui/dialogs/SetupDialog.h"

#include <utility>

namespace qel::desktop::ui {

// Members are built in declaration order, so gateway_ exists before jobs_ and signer_ call its
// Client().
GatewayClientFrame::GatewayClientFrame(GatewayFrame::Parts gateway, FileChooser &files, SignatureChecks local,
                                       bool filing, JobHttp http)
    : gateway_(gateway), document_(gateway.window, files),
      jobs_({gateway.window, document_, gateway_.Client(), gateway.settings, gateway.temp, http}),
      view_(new DocumentView({gateway.window, document_, files})), signer_{gateway_.Client().Session(),
                                                                           gateway_.Client().Seals()}
{
    MainWindow &window = gateway.window;
    // The setup dialog writes the chosen colour into the same settings the client runs on.
    window.Commands().SetHandler(IDC_SETUP, [&window, &settings = gateway.settings, store = gateway.store] {
        SetupDialog(settings, store, &window).exec();
    });
    window.SetView(view_);
    document_.SetView(view_->Host());
    QObject::connect(&document_, &ShellDocument::Opened, view_, &DocumentView::DocumentChanged);
    QObject::connect(&document_, &ShellDocument::Closed, view_, &DocumentView::DocumentChanged);
    QObject::connect(&document_, &ShellDocument::PageChanged, view_, &DocumentView::PageChanged);

    auto report = [this](const char *title, int page) { Report(title, page); };
    signing_ = new ViewSigning({.view = *view_,
                                .signer =
                                    [this](const SealListItem &seal) {
                                        // Each signing uses the seal's serial number and PIN from
                                        // the seal list.
                                        return GatewaySignerParams(signer_, wire::field_text(seal.info.sn),
                                                                   seal.info.pin.text());
                                    },
                                .takeProbeAnswer = [this] { return std::exchange(signer_.probeAnswered, false); },
                                .report = report,
                                .inJob = [this] { return jobs_.Job() != nullptr; },
                                .temp = gateway.temp,
                                .takeFailureCause = [this] { return TakeSigningFailureCause(SealStep::place); }});
    document_.SetSigningFailureCause([this] { return TakeSigningFailureCause(SealStep::save); });
    SignatureChecks checks;
    checks.digest = [this, offline = std::move(local.digest)](const unsigned char *digest, int digest_length,
                                                              const unsigned char *signature,
                                                              int signature_length) -> std::optional<bool> {
        // With no gateway channel, the local digest check answers, or no answer comes back when
        // none was given. Otherwise the gateway decides, and a non-zero result means valid.
        if (!signer_.channel.IsOk())
            return offline ? offline(digest, digest_length, signature, signature_length) : std::nullopt;
        const auto verify =
            VerifyOnGateway(signer_.channel, &signer_, digest, digest_length, signature, signature_length);
        return verify ? std::optional<bool>(*verify != 0) : std::nullopt;
    };
    checks.trusted = std::move(local.trusted);
    signatures_ =
        new ViewSignatures({*view_, std::move(checks), filing,
                            [this](const SealListItem &seal) {
                                gateway_.Client().OnNewKeySeal(std::string(wire::field_text(seal.info.sn)),
                                                               std::string(wire::field_text(seal.info.subject)), true);
                            },
                            [this](const SealListItem &seal) {
                                gateway_.Client().RemoveSeal(std::string(wire::field_text(seal.info.sn)));
                            },
                            report});

    hints_ = new JobHints(*view_, [this] { return jobs_.Job(); });
    // Annotations need a temporary folder for their pictures, so without one annotations_ stays
    // null.
    if (gateway.temp)
        annotations_ = new ViewAnnotations({*view_, *signing_, *gateway.temp, gateway.settings.timestampColor,
                                            [this] { return jobs_.Job() ? &hints_->Hints() : nullptr; }, report});

    // The job learns of the open first: another document ends it, and the
    // report then carries no job's context.
    QObject::connect(&document_, &ShellDocument::Opened, &gateway_, [this](int page_count) {
        jobs_.DocumentOpened();
        gateway_.Client().SendReport("OpenDocument", {{"pageCnt", page_count}});
    });
    window.SetCloseGuard([this] {
        // A false from SaveModified keeps the window open and the gateway running.
        if (!document_.SaveModified())
            return false;
        gateway_.Shutdown();
        return true;
    });
}

void GatewayClientFrame::Report(const char *title, int page)
{
    // Every view report goes out with only the page number, under "page".
    gateway_.Client().SendReport(title, {{"page", page}});
}

std::string GatewayClientFrame::TakeSigningFailureCause(SealStep step)
{
    // std::exchange clears the failure, so a second call for the same attempt returns an empty
    // string.
    const auto failure = std::exchange(signer_.failure, std::nullopt);
    return failure ? SigningFailureCause(*failure, signer_.failureDetail, step) : std::string();
}

} // namespace qel::desktop::ui
