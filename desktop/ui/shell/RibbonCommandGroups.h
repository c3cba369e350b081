// The command groups the options sheet offers for the quick-access bar:
// "Popular Commands", "Commands not in the Ribbon" and "All Commands".
#ifndef QEL_DESKTOP_UI_RIBBON_COMMAND_GROUPS_H
#define QEL_DESKTOP_UI_RIBBON_COMMAND_GROUPS_H

#include "CommandSet.h"
#include "Ribbon.h"

#include <set>
#include <vector>

namespace qel::desktop::ui {

struct CommandGroup {
    const char *name;
    std::vector<int> commands;
};

// The commands a quick-access button can stand for: every command of the
// program but those the ribbon shows as a box to type into.
std::set<int> QuickAccessCommands(const RibbonLayout &layout, const std::vector<CommandInfo> &commands);

// The three groups in that order, each in the order of the program's
// command table but the popular ones, which keep their own order. "Not in
// the Ribbon": on no panel, in neither the application menu nor the look
// menu.
std::vector<CommandGroup> RibbonCommandGroups(const RibbonLayout &layout, const std::vector<CommandInfo> &commands);

} // namespace qel::desktop::ui

#endif
