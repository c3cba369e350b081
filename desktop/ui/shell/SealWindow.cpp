/*
 * Adapts the main window to the seal logic's host interface. Each override hands its request to
 * the window's prompter, a PIN dialog, the progress element or the seal pane, converting
 * std::string to QString on the way.
 */
#include "SealWindow.h"

#include "desktop/ui/dialogs/PinDialog.h"

namespace qel::desktop::ui {

void SealWindow::Warn(const std::string &caption, const std::string &text)
{
    window_.Prompts().Tell(&window_, Prompter::Icon::warning, QString::fromStdString(caption),
                           QString::fromStdString(text));
}

std::optional<UnlockedSeal> SealWindow::AskUnlock(SealKeys &keys, const std::string &serial, const std::string &caption)
{
    // A locked key takes no PIN: it is said so rather than asked for one.
    if (keys.TriesLeft(serial) == 0) {
        Warn(caption, SigningFailureCause(SealFailure::pinLocked, {}, SealStep::unlock));
        return std::nullopt;
    }
    PinDialog dialog(keys, window_.Prompts(), QString::fromStdString(serial), PinDialog::Mode::unlock,
                     QString::fromStdString(caption), window_.Profile().pinSerialLabel, &window_);
    // A cancelled dialog gives nullopt, as a locked key does. Only an accepted dialog returns what
    // Unlocked() holds.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Unlocked();
}

void SealWindow::AskPinChange(SealKeys &keys, const std::string &serial, const std::string &caption)
{
    // The dialog's result is discarded, so the caller cannot tell a cancelled change from a
    // completed one.
    PinDialog(keys, window_.Prompts(), QString::fromStdString(serial), PinDialog::Mode::change,
              QString::fromStdString(caption), window_.Profile().pinSerialLabel, &window_)
        .exec();
}

void SealWindow::ShowProgress(bool show)
{
    window_.ShowProgress(show);
}

void SealWindow::ToggleSealPane()
{
    // Flips the visibility, so a hidden pane is shown and a shown one is hidden.
    window_.SealPane()->setVisible(!window_.SealPane()->isVisible());
}

void SealWindow::SealInserted(std::shared_ptr<const SealListItem> item)
{
    window_.SealPane()->InsertSeal(std::move(item));
}

void SealWindow::SealRemoved(const std::string &serial)
{
    // RemoveSeal's result is dropped, so a serial with no entry is ignored.
    window_.SealPane()->RemoveSeal(QString::fromStdString(serial));
}

void SealWindow::SealsCleared()
{
    window_.SealPane()->Clear();
}

// The serials are passed through in order; an empty vector hides the unlock button.
void SealWindow::OfferLockedKeys(const std::vector<std::string> &serials)
{
    QStringList keys;
    for (const std::string &serial : serials)
        keys << QString::fromStdString(serial);
    window_.SealPane()->SetLockedKeys(keys);
}

} // namespace qel::desktop::ui
