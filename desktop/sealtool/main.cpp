// qelSignTool, the seal signing tool: the gateway client's window built for
// the seals of the USB keys plugged into this machine, reached through the
// seal library, with a check for newer versions. Any number of copies may
// run; nothing of an earlier run is cleaned up.
#include "desktop/ui/dialogs/AboutDialog.h"
#include "desktop/logic/app/AppIdentity.h"
#include "desktop/logic/app/ClientConfig.h"
#include "LocalSealKeys.h"
#include "desktop/ui/shell/Looks.h"
#include "desktop/ui/shell/QtTexts.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/ui/dialogs/Prompter.h"
#include "SealToolConfig.h"
#include "SealToolFrame.h"
#include "desktop/logic/app/ShellRegistration.h"
#include "UpdateCheck.h"
#include "UpdatePrompts.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>

using namespace qel::desktop;
using namespace qel::desktop::ui;

int main(int argc, char **argv)
{
    const AppIdentity identity = SealToolIdentity();
    std::error_code error;
    // The document argument is read and made absolute before QApplication is built, because
    // QApplication may remove the options it recognizes from argv; if absolute fails, error is set
    // and the result is empty, so no document is opened.
    const std::string document = argc > 1 ? std::filesystem::absolute(argv[1], error).string() : std::string();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(identity.program));
    QApplication::setApplicationDisplayName(QString::fromStdString(identity.title));
    QApplication::setApplicationVersion(ProgramVersion());
    UseCjkFont();
    UseChineseQtTexts(app);
    SetDisplayEffects(true);

    Splash splash;
    splash.show();
    // Lets the splash paint before the setup below runs without going back to the event loop.
    QApplication::processEvents();

    RegisterDocumentType(identity, QCoreApplication::applicationFilePath().toStdString());
    MessageBoxPrompter prompter;
    ShellTimings timings;
    // The main window's key-event timer runs at the local seal frame's tick interval.
    timings.keyEventTickMs = LocalSealFrame::kKeyEventTickMs;
    MainWindow window(identity, prompter, timings);

    SealLibrarySession session;
    LocalSealKeys keys;
    CoreSealImaging imaging;
    HttpUpdateSource source;
    PrompterUpdatePrompts prompts(prompter, &window);
    // The address lambda reads the configuration file again on each call, so an edited
    // newVersionUrl reaches the next manual check. The clock counts steady milliseconds,
    // unaffected by changes to the wall clock, for the 30 s idle wait.
    UpdateCheck updates(
        ProgramVersion(), [&] { return ReadSealToolConfig(identity.configFile).newVersionUrl; }, source, prompts,
        [] {
            using namespace std::chrono;
            return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        });
    DialogFileChooser files;
    // Everything the frame refers to is declared above it, so it is destroyed after the frame when
    // main returns.
    SealToolFrame frame({window, session, keys, imaging, TempFolder::ForProgram(identity.program), &updates,
                         identity.configFile},
                        files, ReadVerifyCap(identity.configFile));

    splash.close();
    window.show();
    if (!document.empty())
        QTimer::singleShot(0, &window, [&] { emit window.DocumentRequested(QString::fromStdString(document)); });
    return QApplication::exec();
}
