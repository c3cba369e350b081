/*
 * Stores a ribbon customisation as three values under the RibbonBar key. Quick-access command ids
 * and hidden item names are comma-joined text, and the bar position is "1" or "0". Load starts
 * from the defaults and replaces only the parts whose values exist, filtering command ids. Save
 * removes all three values when the customisation equals the defaults, so the next Load yields the
 * defaults again.
 */
#include "RibbonCustomisation.h"

#include <charconv>
#include <string_view>

namespace qel::desktop {

namespace {
constexpr char kQuickAccess[] = "QuickAccess";
constexpr char kQuickAccessBelow[] = "QuickAccessBelow";
constexpr char kHidden[] = "Hidden";
constexpr size_t kValueCapacity = 16 * 1024;

// Empty pieces are dropped: "3,,7," gives "3" and "7", and an empty text gives none. The views
// point into text, so text must outlive the result.
std::vector<std::string_view> Split(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        if (const std::string_view part = text.substr(0, comma); !part.empty())
            parts.push_back(part);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return parts;
}

template <class Items, class Format>
std::string Join(const Items &items, Format format)
{
    std::string text;
    for (const auto &item : items) {
        if (!text.empty())
            text += ',';
        text += format(item);
    }
    return text;
}
} // namespace

RibbonCustomisationStore::RibbonCustomisationStore(const SettingsKey &framework_key, RibbonCustomisation defaults,
                                                   std::set<int> quick_access_allowed)
    : key_(framework_key.Subkey("Settings").Subkey("RibbonBar")), defaults_(std::move(defaults)),
      allowed_(std::move(quick_access_allowed))
{
}

RibbonCustomisation RibbonCustomisationStore::Load() const
{
    RibbonCustomisation loaded = defaults_;
    // A present but empty value clears the defaults' commands, giving an empty bar.
    if (const auto commands = key_.ReadLong(kQuickAccess, kValueCapacity)) {
        loaded.quickAccess.clear();
        std::set<int> seen;
        for (std::string_view part : Split(*commands)) {
            int id = 0;
            // Only a whole-token decimal id counts: "12x" fails the end check and " 12" fails to
            // parse. Ids outside allowed_ or seen before are dropped, and the first place is kept,
            // so "5,9,5" gives 5 then 9.
            const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), id);
            if (error == std::errc() && end == part.data() + part.size() && allowed_.count(id) &&
                seen.insert(id).second)
                loaded.quickAccess.push_back(id);
        }
    }
    if (const auto below = key_.Read(kQuickAccessBelow))
        loaded.quickAccessBelow = *below == "1";
    if (const auto hidden = key_.ReadLong(kHidden, kValueCapacity)) {
        loaded.hidden.clear();
        for (std::string_view part : Split(*hidden))
            loaded.hidden.emplace(part);
    }
    return loaded;
}

bool RibbonCustomisationStore::Save(const RibbonCustomisation &customisation) const
{
    bool kept = true;
    // When the customisation matches the defaults, nothing is stored. Remove is evaluated before
    // && kept, so every value's removal is still tried after one fails, and the result is false if
    // any failed.
    if (customisation == defaults_) {
        for (const char *name : {kQuickAccess, kQuickAccessBelow, kHidden})
            kept = key_.Remove(name) && kept;
        return kept;
    }
    // Each write is tried even after an earlier one failed, and the result is true only if all
    // three succeed. The hidden set joins its names in sorted order, not in the order they were
    // hidden.
    kept = key_.Write(kQuickAccess, Join(customisation.quickAccess, [](int id) { return std::to_string(id); }));
    kept = key_.Write(kQuickAccessBelow, customisation.quickAccessBelow ? "1" : "0") && kept;
    return key_.Write(kHidden, Join(customisation.hidden, [](const std::string &item) { return item; })) && kept;
}

} // namespace qel::desktop
