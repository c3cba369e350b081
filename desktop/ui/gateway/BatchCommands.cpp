/*
 * Binds the three batch commands to the window's command set. Each runs a modal dialog or a
 * one-shot template save over the main window, and all share one set of batch keys built from the
 * seal list and the gateway channel.
 */
#include "BatchCommands.h"

#include "desktop/ui/dialogs/AutoVerifyDialog.h"
#include "SignTemplateCommand.h"
#include "desktop/ui/dialogs/TemplateSignDialog.h"

#include <QDir>

namespace qel::desktop::ui {

// parts_ is declared before keys_, so it has already been moved in when keys_ takes references
// into it.
BatchCommands::BatchCommands(Parts parts) : parts_(std::move(parts)), keys_(parts_.seals, &parts_.channel)
{
    // Every command reports not enabled and not checked.
    const auto never = [] { return CommandState{false, false}; };
    CommandSet &commands = parts_.window.Commands();
    commands.SetHandler(
        IDC_TEMPLATE_SIGN, [this] { RunTemplateSigning(); }, never);
    commands.SetHandler(
        IDC_AUTO_VERIFY, [this] { RunAutoVerify(); }, never);
    commands.SetHandler(
        IDC_SIGN_TEMPLATE, [this] { WriteTemplate(); }, never);
}

void BatchCommands::RunTemplateSigning()
{
    TemplateSignDialog dialog(keys_, parts_.clientKey, parts_.window.Prompts(), parts_.files,
                              parts_.window.windowTitle(), &parts_.window, parts_.tickMs);
    dialog.exec();
}

void BatchCommands::RunAutoVerify()
{
    AutoVerifyDialog dialog(keys_, parts_.clientKey, parts_.window.Prompts(), parts_.files, parts_.window.windowTitle(),
                            &parts_.window, parts_.tickMs);
    dialog.exec();
}

void BatchCommands::WriteTemplate()
{
    // An empty document function counts as no document, and nothing is saved.
    viewer_session *document = parts_.document ? parts_.document() : nullptr;
    if (!document)
        return;
    ViewerTemplateSource source(document);
    SaveSigningTemplate(&parts_.window, parts_.files, parts_.window.Prompts(), parts_.window.windowTitle(), source,
                        reader_, parts_.pictureFolder, QDir::currentPath());
}

} // namespace qel::desktop::ui
