/*
 * Wires a LocalSealClient into the main window. The SealWindow built over the window is the
 * client's host. The commands and the two timer works call into the client, and the about box
 * rereads the config file each time it opens.
 */
#include "LocalSealFrame.h"

#include "desktop/ui/dialogs/AboutDialog.h"
#include "SealToolConfig.h"
#include "wire/Utf8Text.h"

namespace qel::desktop::ui {

// Members are built in declaration order, so sealWindow_ exists before client_ takes a reference
// to it.
LocalSealFrame::LocalSealFrame(Parts parts)
    : window_(parts.window), sealWindow_(parts.window), updates_(parts.updates),
      configFile_(std::move(parts.configFile)),
      client_(LocalSealClient::Parts{parts.session, parts.keys, parts.imaging, std::move(parts.temp), sealWindow_,
                                     parts.updates, std::move(parts.now)})
{
    CommandSet &commands = window_.Commands();
    commands.SetHandler(
        ID_VIEW_ESEAL, [this] { client_.OnShowSeals(); },
        [this] {
            return CommandState{true, window_.SealPane()->isVisible()};
        });
    commands.SetHandler(
        ID_MOD_PIN,
        [this] {
            // Nothing happens when no seal is selected; the serial comes from the selected item's
            // info.sn.
            if (auto seal = window_.SealPane()->Selected())
                client_.ChangePin(std::string(wire::field_text(seal->info.sn)));
        },
        [this] { return CommandState{window_.SealPane()->Selected() != nullptr}; });
    commands.SetHandler(ID_APP_ABOUT, [this] { ShowAbout(); });
    connect(window_.SealPane(), &SealListPane::UnlockRequested, this,
            [this](const QString &serial) { client_.UnlockAgain(serial.toStdString()); });
    window_.SetStartupWork([this] { client_.OnShowSeals(); });
    window_.SetKeyEventWork([this] { client_.Tick(); });
}

LocalSealFrame::~LocalSealFrame() = default;

void LocalSealFrame::ShowAbout()
{
    AboutExtras extras;
    // The config is read on each opening, so an edited link shows without a restart.
    extras.companyUrl = QString::fromStdString(ReadSealToolConfig(configFile_).companyUrl);
    if (updates_)
        extras.checkForUpdate = [this] { updates_->CheckNow(); };
    AboutDialog(&window_, extras).exec();
}

} // namespace qel::desktop::ui
