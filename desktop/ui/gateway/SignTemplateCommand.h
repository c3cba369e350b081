// The view's template command: a signing template of the open document,
// saved where the user chooses, with its annotation pictures beside it.
#ifndef QEL_DESKTOP_UI_SIGN_TEMPLATE_COMMAND_H
#define QEL_DESKTOP_UI_SIGN_TEMPLATE_COMMAND_H

#include "desktop/ui/dialogs/FileChooser.h"
#include "desktop/ui/dialogs/Prompter.h"
#include "desktop/logic/batch/TemplateBuilder.h"

#include <filesystem>

namespace qel::desktop::ui {

// Asks for the template's path ("新建模板.template" in start_folder unless
// the user picks another) and writes it; every annotation whose picture is
// not in picture_folder is reported, as is a template that cannot be
// written. False when nothing was written.
bool SaveSigningTemplate(QWidget *parent, FileChooser &chooser, Prompter &prompter, const QString &caption,
                         TemplateSource &source, SealRecordReader &reader, const std::filesystem::path &picture_folder,
                         const QString &start_folder);

} // namespace qel::desktop::ui

#endif
