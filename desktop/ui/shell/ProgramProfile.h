// What the shell does differently in the two programs built on it, chosen
// by the program's identity when its main window is made: the gateway
// signing client's commands and ribbon, or the seal signing tool's (the
// same without the gateway's setup, seal adding, annotations, time stamps
// and batch commands, and with two commands numbered apart), and the few
// texts and rules that differ.
#ifndef QEL_DESKTOP_UI_PROGRAM_PROFILE_H
#define QEL_DESKTOP_UI_PROGRAM_PROFILE_H

#include "desktop/logic/app/AppIdentity.h"
#include "CommandSet.h"
#include "Ribbon.h"

#include <QString>

#include <vector>

namespace qel::desktop::ui {

struct ProgramProfile {
    std::vector<CommandInfo> commands; // in ribbon order
    RibbonLayout ribbon;
    CommandId standardization; // rewrites the document so that it can be signed
    CommandId previewMultipage;
    QString resolutionLabel;   // the status bar's resolution pane: "<label>:<dpi>"
    QString pinSerialLabel;    // the PIN dialog's row of the key's serial number
    bool rewriteWhenAsked;     // the standardization command rewrites even a signable document
    QString saveFailedCaption; // after the title: the caption of the failed save's message
    QString saveFailedText;    // %1: the path
};

const ProgramProfile &ProfileOf(ProgramKind kind);

} // namespace qel::desktop::ui

#endif
