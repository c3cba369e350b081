// The gateway client's window as the window tests drive it: the main window
// with its gateway side and document, over a scripted gateway whose keys
// unlock with "1234" into seals with red rings; logins in job mode as
// "admin" / "secret", key events ticking fast, the test's clock, files
// chosen by the test; settings kept in the store only when asked.
#pragma once

#include "desktop/logic/app/AppIdentity.h"
#include "desktop/ui/gateway/GatewayClientFrame.h"
#include "desktop/logic/signatures/SealLibraryChecks.h"
#include "desktop/logic/settings/SettingsKey.h"
#include "tests/support/temp_dir.h"

#include "tests/desktop/ServiceScripts.h"
#include "QtTestSupport.h"
#include "SealPaneSupport.h"

namespace qel::desktop::test {

struct PickedFiles : ui::FileChooser {
    QString open, save;
    QString OpenFile(QWidget *, const QString &, const QString &, const QString &) override { return open; }
    QString SaveFile(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return save;
    }
    QString Folder(QWidget *, const QString &, const QString &) override { return {}; }
};

struct GatewayClientRig {
    explicit GatewayClientRig(bool job_mode = true, bool keep_settings = false)
        : frame{{window, settings, keep_settings ? &store : nullptr, service, imaging, TempFolder(dir.path()),
                 [this] { return now; }},
                files,
                SealLibraryChecks()}
    {
        settings.jobMode = job_mode;
        settings.gatewayUser = "admin";
        settings.gatewayPassword.assign("secret");
        ScriptGateway(service, &keyList, [](const std::string &serial) {
            const QString name = serial == "K1" ? "合同专用章" : serial == "K2" ? "财务专用章" : "公章";
            return ScriptedSeal{name.toStdString(), SealPng(name)};
        });
    }

    void Login() { window.Commands().Trigger(ui::ID_VIEW_ESEAL); }
    ui::ShellDocument &Document() { return frame.Document(); }
    // The display names of the seal pane, top first.
    QStringList Listed() const { return ListedNames(*window.SealPane()); }

    qel::test::TempDir dir;
    AppIdentity identity = GatewayClientIdentity();
    SecretStore secrets{SecretStore::DefaultKeyFile()};
    GatewayClientSettingsStore store{SettingsKey(identity.clientKey), secrets};
    GatewayClientSettings settings;
    ScriptedPrompter prompter;
    FakeService service;
    CoreSealImaging imaging;
    PickedFiles files;
    std::string keyList = KeyList({{"K1", "cn=合同"}, {"K2", "cn=财务"}});
    int64_t now = 0;
    ui::MainWindow window{identity, prompter, ui::ShellTimings{600000, 10, 0, 10}};
    ui::GatewayClientFrame frame;
};

} // namespace qel::desktop::test
