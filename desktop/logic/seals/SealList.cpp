/*
 * Keeps unlocked seals as shared entries, searched linearly in list order, beside a fixed table of
 * icon slots keyed by serial. Entries are matched by serial or by name through the text of their
 * record fields. InsertFront puts the newest entry first, so lookups find the latest of any
 * duplicates. Slots are never released here: Remove and Clear leave the slot table untouched.
 */
#include "SealList.h"

#include "wire/Utf8Text.h"

#include <algorithm>

namespace qel::desktop {

// The seal's picture is moved from, not copied. The entry's info and record keep their defaults
// for the caller to fill.
std::shared_ptr<SealListItem> SealItemOf(UnlockedSeal &seal)
{
    auto item = std::make_shared<SealListItem>();
    item->displayName = seal.sealName;
    item->picture = std::move(seal.picture);
    item->size = seal.size;
    return item;
}

const SealListItem *SealList::FindBySerial(std::string_view serial) const
{
    for (const auto &item : items_)
        if (wire::field_text(item->info.sn) == serial)
            return item.get();
    return nullptr;
}

const SealListItem *SealList::FindByName(std::string_view display_name) const
{
    for (const auto &item : items_)
        if (item->displayName == display_name)
            return item.get();
    return nullptr;
}

bool SealList::IsSealNameInList(std::string_view seal_name) const
{
    return std::any_of(items_.begin(), items_.end(),
                       [&](const auto &item) { return wire::field_text(item->info.sealName) == seal_name; });
}

// Scans all 16 slots once, and a slot already holding the serial wins even if a free one comes
// earlier; otherwise the lowest free slot is claimed. E.g. with slots 0 and 2 empty and slot 5
// holding "A", "A" gets 5 and "B" gets 0. An empty serial gets -1 and claims nothing, since an
// empty string marks a free slot.
int SealList::IconSlotFor(std::string_view serial)
{
    if (serial.empty())
        return -1;
    int free = -1;
    for (int k = 0; k < kIconSlots; ++k) {
        if (slots_[k] == serial)
            return k;
        if (slots_[k].empty() && free < 0)
            free = k;
    }
    if (free >= 0)
        slots_[free] = serial;
    return free;
}

void SealList::InsertFront(std::shared_ptr<SealListItem> item)
{
    items_.insert(items_.begin(), std::move(item));
}

bool SealList::Remove(std::string_view serial)
{
    const auto at = std::find_if(items_.begin(), items_.end(),
                                 [&](const auto &item) { return wire::field_text(item->info.sn) == serial; });
    if (at == items_.end())
        return false;
    items_.erase(at);
    return true;
}

} // namespace qel::desktop
