// The look commands: colour schemes in the spirit of the office themes the
// programs have always offered, and the two display effects the look flag of
// the command line turns off.
#ifndef QEL_DESKTOP_UI_LOOKS_H
#define QEL_DESKTOP_UI_LOOKS_H

#include "CommandId.h"

#include <QPalette>

#include <vector>

namespace qel::desktop::ui {

struct Look {
    CommandId command;
    QPalette palette;
};

// One entry per look command.
const std::vector<Look> &Looks();
// "Office 2016 (白色)", the look a program starts with.
constexpr CommandId kInitialLook = ID_VIEW_APPLOOK_OFF_2016_WHITE;

// Menu and tool-tip animation: on unless the look flag says otherwise.
void SetDisplayEffects(bool on);

// The application font: a CJK face when one is installed, so Chinese text
// never falls back to boxes.
void UseCjkFont();

} // namespace qel::desktop::ui

#endif
