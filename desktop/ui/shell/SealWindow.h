// The main window as a seal client's window: warnings over it, the PIN
// dialog, the progress element and the seal pane.
#ifndef QEL_DESKTOP_UI_SEAL_WINDOW_H
#define QEL_DESKTOP_UI_SEAL_WINDOW_H

#include "MainWindow.h"
#include "desktop/logic/seals/SealWindowHost.h"

namespace qel::desktop::ui {

class SealWindow : public SealWindowHost {
public:
    explicit SealWindow(MainWindow &window) : window_(window) {}

    void Warn(const std::string &caption, const std::string &text) override;
    std::optional<UnlockedSeal> AskUnlock(SealKeys &keys, const std::string &serial,
                                          const std::string &caption) override;
    void AskPinChange(SealKeys &keys, const std::string &serial, const std::string &caption) override;
    void ShowProgress(bool show) override;
    void ToggleSealPane() override;
    void SealInserted(std::shared_ptr<const SealListItem> item) override;
    void SealRemoved(const std::string &serial) override;
    void SealsCleared() override;
    void OfferLockedKeys(const std::vector<std::string> &serials) override;

private:
    MainWindow &window_;
};

} // namespace qel::desktop::ui

#endif
