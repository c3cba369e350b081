// What the user changed of the ribbon in the options sheet: the commands of
// the quick-access bar in their order, whether the bar sits below the
// ribbon, and the ribbon items hidden. Kept under "Settings\RibbonBar" of
// the program's framework key; a program that never changed anything keeps
// nothing there and starts with its own defaults.
#ifndef QEL_DESKTOP_RIBBON_CUSTOMISATION_H
#define QEL_DESKTOP_RIBBON_CUSTOMISATION_H

#include "SettingsKey.h"

#include <set>
#include <string>
#include <vector>

namespace qel::desktop {

struct RibbonCustomisation {
    std::vector<int> quickAccess;
    bool quickAccessBelow = false;
    // Items of the ribbon's table, named "c" (a category), "c.p" (a panel of
    // it) or "c.p.e" (an element of that panel) by their 0-based places.
    std::set<std::string> hidden;

    bool operator==(const RibbonCustomisation &) const = default;
};

class RibbonCustomisationStore {
public:
    // quick_access_allowed: the commands the bar may hold; a stored one
    // that is not among them (or a repeated one) is dropped.
    RibbonCustomisationStore(const SettingsKey &framework_key, RibbonCustomisation defaults,
                             std::set<int> quick_access_allowed);

    const RibbonCustomisation &Defaults() const { return defaults_; }
    // What is kept, or the defaults where nothing is.
    RibbonCustomisation Load() const;
    // Keeps the changes; the defaults themselves leave nothing kept.
    bool Save(const RibbonCustomisation &customisation) const;

private:
    SettingsKey key_;
    RibbonCustomisation defaults_;
    std::set<int> allowed_;
};

} // namespace qel::desktop

#endif
