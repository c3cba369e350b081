// VelinMSignTool, the gateway signing client: one copy per user; a later
// start hands its document to the running copy, a later job start just ends
// (the running copy hears of the job from the document service).
#include "desktop/logic/app/AppIdentity.h"
#include "desktop/logic/gateway/CommandLine.h"
#include "desktop/ui/shell/Looks.h"
#include "desktop/ui/shell/QtTexts.h"
#include "desktop/ui/dialogs/AboutDialog.h"
#include "desktop/logic/app/ClientConfig.h"
#include "desktop/logic/gateway/GatewayClientSettings.h"
#include "desktop/ui/gateway/GatewayClientFrame.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/ui/dialogs/Prompter.h"
#include "desktop/logic/signatures/SealLibraryChecks.h"
#include "desktop/logic/app/ShellRegistration.h"
#include "desktop/logic/app/SingleInstance.h"
#include "desktop/logic/app/TempFolder.h"
#include "desktop/logic/gateway/UKeyTransport.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <filesystem>

using namespace qel::desktop;
using namespace qel::desktop::ui;

// Only the first copy started for this user builds the application; a later start hands over its
// document or just ends before any Qt object exists.
int main(int argc, char **argv)
{
    const AppIdentity identity = GatewayClientIdentity();
    const CommandLine line = ParseCommandLine(argc, argv);
    std::error_code error;
    // The path is made absolute because the running copy may have another working directory. If
    // absolute() fails, the error overload returns an empty path, so nothing is handed over or
    // opened.
    const std::string document =
        line.documentPath.empty() ? std::string() : std::filesystem::absolute(line.documentPath, error).string();

    SingleInstance instance(identity.instanceName);
    // A later copy in job mode hands nothing over. Either way it exits with 0.
    if (!instance.IsPrimary()) {
        if (!line.jobMode && !document.empty())
            instance.HandOver(document);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(identity.program));
    QApplication::setApplicationDisplayName(QString::fromStdString(identity.title));
    QApplication::setApplicationVersion("1.0");
    UseCjkFont();
    UseChineseQtTexts(app);
    SetDisplayEffects(true);

    // processEvents lets the splash paint before the slow setup below runs without an event loop.
    Splash splash;
    splash.show();
    QApplication::processEvents();

    const std::optional<TempFolder> temp = TempFolder::ForProgram(identity.program);
    // Leftovers are removed only when a temp folder could be made; the optional is passed on to
    // the frame as it is.
    if (temp)
        temp->RemoveLeftovers();
    const SecretStore secrets(SecretStore::DefaultKeyFile());
    const GatewayClientSettingsStore store(SettingsKey(identity.clientKey), secrets);
    GatewayClientSettings settings = store.Load(line);
    // Effects were switched on above; the stored flag turns them off again.
    if (settings.lookFlag)
        SetDisplayEffects(false);
    RegisterDocumentType(identity, QCoreApplication::applicationFilePath().toStdString());

    MessageBoxPrompter prompter;
    MainWindow window(identity, prompter);
    UKeyTransport transport;
    CoreSealImaging imaging;
    DialogFileChooser files;
    GatewayClientFrame frame({window, settings, &store, transport, imaging, temp}, files, SealLibraryChecks(),
                             ReadVerifyCap("VelinMSignTool.cfg"));
    // The notifier is disabled when the listen descriptor is negative, so no handover is ever read
    // then.
    QSocketNotifier handed(instance.ListenFd(), QSocketNotifier::Read);
    handed.setEnabled(instance.ListenFd() >= 0);
    QObject::connect(&handed, &QSocketNotifier::activated, &window, [&] {
        // Empty or failed receives are dropped without raising the window.
        if (auto text = instance.Receive(); text && !text->empty()) {
            window.raise();
            window.activateWindow();
            emit window.DocumentRequested(QString::fromStdString(*text));
        }
    });

    splash.close();
    window.show();
    if (!document.empty())
        QTimer::singleShot(0, &window, [&] { emit window.DocumentRequested(QString::fromStdString(document)); });
    return QApplication::exec();
}
