// The seal tool's main window over local keys: the local seal client driven
// by the window's start-up timer, key timer and commands, its dialogs and
// messages shown over the window, its seals in the seal pane; the about box
// with the maker's address and the update check.
#ifndef QEL_DESKTOP_LOCAL_SEAL_FRAME_H
#define QEL_DESKTOP_LOCAL_SEAL_FRAME_H

#include "LocalSealClient.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/ui/shell/SealWindow.h"

#include <QObject>

#include <filesystem>

namespace qel::desktop::ui {

class LocalSealFrame : public QObject {
    Q_OBJECT
public:
    // The key timer of the seal tool.
    static constexpr int kKeyEventTickMs = 100;

    struct Parts {
        MainWindow &window;
        SealLibrarySession &session;
        SealKeys &keys;
        SealImaging &imaging;
        std::optional<TempFolder> temp;
        UpdateCheck *updates = nullptr;
        std::filesystem::path configFile;      // read for the about box's link
        std::function<std::time_t()> now = {}; // default: the system clock
    };

    // Takes over the start-up work, the key-event tick and ID_VIEW_ESEAL
    // (show the seals), ID_MOD_PIN (change the selected key's PIN) and
    // ID_APP_ABOUT (about box).
    explicit LocalSealFrame(Parts parts);
    ~LocalSealFrame() override;

    LocalSealClient &Client() { return client_; }

private:
    void ShowAbout();

    MainWindow &window_;
    SealWindow sealWindow_;
    UpdateCheck *updates_;
    std::filesystem::path configFile_;
    LocalSealClient client_;
};

} // namespace qel::desktop::ui

#endif
