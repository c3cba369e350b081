// The batch commands of the gateway client: IDC_TEMPLATE_SIGN runs batch
// template signing, IDC_AUTO_VERIFY batch verification, IDC_SIGN_TEMPLATE
// writes a signing template of the open document. All three are bound but never enabled, and no ribbon
// element carries them; the Run functions are what they run.
#ifndef QEL_DESKTOP_UI_BATCH_COMMANDS_H
#define QEL_DESKTOP_UI_BATCH_COMMANDS_H

#include "desktop/logic/batch/CartoucheSealReader.h"
#include "desktop/ui/dialogs/FileChooser.h"
#include "desktop/logic/gateway/GatewayBatchKeys.h"
#include "desktop/ui/dialogs/BatchDialog.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/logic/settings/SettingsKey.h"

#include <filesystem>
#include <functional>

typedef struct viewer_session viewer_session;

namespace qel::desktop::ui {

class BatchCommands {
public:
    struct Parts {
        MainWindow &window;
        const SealList &seals;
        GatewayChannel &channel;
        FileChooser &files;
        SettingsKey clientKey;
        // The open document's viewer handle; null without one.
        std::function<viewer_session *()> document;
        // Where the annotations' pictures are kept.
        std::filesystem::path pictureFolder;
        int tickMs = BatchDialog::kTickMs;
    };

    explicit BatchCommands(Parts parts);

    // "自动化签章" and "自动化验章", modal over the window.
    void RunTemplateSigning();
    void RunAutoVerify();
    // The template of the open document; nothing without one.
    void WriteTemplate();

private:
    Parts parts_;
    GatewayBatchKeys keys_;
    CartoucheSealReader reader_;
};

} // namespace qel::desktop::ui

#endif
