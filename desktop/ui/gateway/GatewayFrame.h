// The main window's side of the gateway: the gateway client driven by the
// window's commands and timers, its dialogs and messages shown over the
// window, its seal list mirrored in the seal pane.
#ifndef QEL_DESKTOP_UI_GATEWAY_FRAME_H
#define QEL_DESKTOP_UI_GATEWAY_FRAME_H

#include "desktop/logic/gateway/GatewayClient.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/ui/shell/SealWindow.h"

#include <QObject>

namespace qel::desktop::ui {

class GatewayFrame : public QObject, private GatewayClientHost {
    Q_OBJECT
public:
    struct Parts {
        MainWindow &window;
        GatewayClientSettings &settings;
        const GatewayClientSettingsStore *store; // settings saved after a login; null: not saved
        GatewayTransport &transport;
        SealImaging &imaging;
        std::optional<TempFolder> temp;
        std::function<int64_t()> nowMs = {}; // default: a monotonic clock
    };

    // Takes over ID_VIEW_ESEAL (log in, or show and hide the seal pane),
    // the start-up work (log in) and the key-event tick.
    explicit GatewayFrame(Parts parts);
    ~GatewayFrame() override;

    GatewayClient &Client() { return client_; }

    // The window closes: "CloseClient", then the connection and the seals go.
    void Shutdown() { client_.Shutdown(); }

private:
    bool AskLogin(GatewayLogin &login) override;
    void BringToFront() override;

    MainWindow &window_;
    GatewayClientSettings &settings_;
    SealWindow sealWindow_;
    GatewayClient client_;
};

} // namespace qel::desktop::ui

#endif
