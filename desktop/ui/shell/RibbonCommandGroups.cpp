/*
 * Builds the command groups for the quick-access options. QuickAccessCommands takes every command
 * id of the table and drops the ids that the ribbon lays out as combo or edit elements.
 * RibbonCommandGroups filters both the fixed popular list and the table through that set. It also
 * separates out the ids found on no ribbon panel and in neither of its two menus.
 */
#include "RibbonCommandGroups.h"

namespace qel::desktop::ui {

namespace {
// This fixes the order of the popular group. An id here that the usable set lacks is skipped, so
// the group can hold fewer than these six.
constexpr int kPopularCommands[] = {ID_FILE_NEW,           ID_FILE_OPEN,         ID_FILE_SAVE,
                                    ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT_DIRECT, ID_EDIT_UNDO};
} // namespace

std::set<int> QuickAccessCommands(const RibbonLayout &layout, const std::vector<CommandInfo> &commands)
{
    std::set<int> ids;
    for (const CommandInfo &command : commands)
        ids.insert(command.id);
    // Erasing runs after every insert, so an id that is a table command and also a combo or edit
    // element on any panel is dropped.
    for (const RibbonCategory &category : layout.categories)
        for (const RibbonPanel &panel : category.panels)
            for (const RibbonElement &element : panel.elements)
                if (element.kind == RibbonElement::combo || element.kind == RibbonElement::edit)
                    ids.erase(element.id);
    return ids;
}

std::vector<CommandGroup> RibbonCommandGroups(const RibbonLayout &layout, const std::vector<CommandInfo> &commands)
{
    const std::set<int> usable = QuickAccessCommands(layout, commands);
    std::set<int> inRibbon(layout.applicationMenu.begin(), layout.applicationMenu.end());
    inRibbon.insert(layout.lookMenu.begin(), layout.lookMenu.end());
    for (const RibbonCategory &category : layout.categories)
        for (const RibbonPanel &panel : category.panels)
            for (const RibbonElement &element : panel.elements)
                inRibbon.insert(element.id);

    CommandGroup popular{"Popular Commands", {}}, notInRibbon{"Commands not in the Ribbon", {}},
        all{"All Commands", {}};
    // The popular group follows this array's order, not the table's.
    for (int id : kPopularCommands)
        if (usable.count(id))
            popular.commands.push_back(id);
    // The loop walks the table rather than the sets, so "all" and "not in the ribbon" keep table
    // order. An id listed twice in the table is pushed twice.
    for (const CommandInfo &command : commands) {
        if (!usable.count(command.id))
            continue;
        all.commands.push_back(command.id);
        if (!inRibbon.count(command.id))
            notInRibbon.commands.push_back(command.id);
    }
    return {popular, notInRibbon, all};
}

} // namespace qel::desktop::ui
