#include "LocalSealFrame.h"

#include "AboutDialog.h"
#include "PinDialog.h"
#include "SealToolConfig.h"
#include "Utf8Text.h"

#include <QApplication>

namespace desktop::ui {

LocalSealFrame::LocalSealFrame(Parts parts)
    : window_(parts.window), updates_(parts.updates), configFile_(std::move(parts.configFile)),
      client_(LocalSealClient::Parts{parts.session, parts.keys, parts.imaging, std::move(parts.temp), *this,
                                     parts.updates, std::move(parts.now)})
{
    CommandSet &commands = window_.Commands();
    commands.SetHandler(32792, [this] { client_.OnShowSeals(); },
                        [this] { return CommandState{true, window_.SealPane()->isVisible()}; });
    commands.SetHandler(32875, [this] {
        if (auto seal = window_.SealPane()->Selected())
            client_.ChangePin(std::string(FieldText(seal->info.sn)));
    }, [this] { return CommandState{window_.SealPane()->Selected() != nullptr}; });
    commands.SetHandler(57664, [this] { ShowAbout(); });
    window_.SetStartupWork([this] { client_.OnShowSeals(); });
    window_.SetKeyEventWork([this] { client_.Tick(); });
    window_.SetCloseGuard([this] { return ConfirmClose(); });
}

LocalSealFrame::~LocalSealFrame() = default;

void LocalSealFrame::Warn(const std::string &caption, const std::string &text)
{
    window_.Prompts().Tell(&window_, Prompter::Icon::warning, QString::fromStdString(caption),
                           QString::fromStdString(text));
}

std::optional<UnlockedSeal> LocalSealFrame::AskUnlock(SealKeys &keys, const std::string &serial,
                                                      const std::string &caption)
{
    PinDialog dialog(keys, window_.Prompts(), QString::fromStdString(serial), PinDialog::Mode::unlock,
                     QString::fromStdString(caption), &window_);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Unlocked();
}

void LocalSealFrame::AskPinChange(SealKeys &keys, const std::string &serial, const std::string &caption)
{
    PinDialog(keys, window_.Prompts(), QString::fromStdString(serial), PinDialog::Mode::change,
              QString::fromStdString(caption), &window_)
        .exec();
}

void LocalSealFrame::ShowProgress(bool show)
{
    window_.ShowProgress(show);
}

void LocalSealFrame::ToggleSealPane()
{
    window_.SealPane()->setVisible(!window_.SealPane()->isVisible());
}

void LocalSealFrame::SealInserted(std::shared_ptr<const SealListItem> item)
{
    window_.SealPane()->InsertSeal(std::move(item));
}

void LocalSealFrame::SealRemoved(const std::string &serial)
{
    window_.SealPane()->RemoveSeal(QString::fromStdString(serial));
}

void LocalSealFrame::SealsCleared()
{
    window_.SealPane()->Clear();
}

void LocalSealFrame::ShowAbout()
{
    AboutExtras extras;
    extras.companyUrl = QString::fromStdString(ReadSealToolConfig(configFile_).companyUrl);
    if (updates_)
        extras.checkForUpdate = [this] { updates_->CheckNow(); };
    AboutDialog(&window_, extras).exec();
}

bool LocalSealFrame::ConfirmClose()
{
    const QString title = QApplication::applicationDisplayName();
    if (window_.Prompts().Ask(&window_, Prompter::Icon::question, title, "是否确定关闭盖印通？",
                              Prompter::Buttons::yesNo) != Prompter::Answer::yes)
        return false;
    client_.Shutdown();
    return true;
}

} // namespace desktop::ui
