// The keys plugged in whose seal is not unlocked because its PIN prompt was
// dismissed, each with what it takes to ask for the PIN again, in the order
// they came. The window offers them, so a seal is never out of reach short
// of pulling its key and plugging it in again.
#ifndef QEL_DESKTOP_LOCKED_KEYS_H
#define QEL_DESKTOP_LOCKED_KEYS_H

#include "SealWindowHost.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::desktop {

template <class Announcement>
class LockedKeys {
public:
    void Add(const std::string &serial, Announcement announcement)
    {
        Remove(serial);
        keys_.emplace_back(serial, std::move(announcement));
    }
    void Remove(const std::string &serial)
    {
        std::erase_if(keys_, [&](const auto &key) { return key.first == serial; });
    }
    void Clear() { keys_.clear(); }

    std::optional<Announcement> Find(const std::string &serial) const
    {
        const auto found =
            std::find_if(keys_.begin(), keys_.end(), [&](const auto &key) { return key.first == serial; });
        return found == keys_.end() ? std::nullopt : std::optional<Announcement>(found->second);
    }
    std::vector<std::string> Serials() const
    {
        std::vector<std::string> serials;
        for (const auto &key : keys_)
            serials.push_back(key.first);
        return serials;
    }

private:
    std::vector<std::pair<std::string, Announcement>> keys_;
};

// The PIN dialog for the key: the seal it unlocked, the key no longer held
// locked; or nothing, the key held locked with its announcement. Either way
// the window offers the locked keys anew.
template <class Announcement>
std::optional<UnlockedSeal> UnlockOrHold(SealWindowHost &window, SealKeys &keys, LockedKeys<Announcement> &locked,
                                         const std::string &serial, const Announcement &announcement,
                                         const std::string &caption)
{
    std::optional<UnlockedSeal> seal = window.AskUnlock(keys, serial, caption);
    if (seal)
        locked.Remove(serial);
    else
        locked.Add(serial, announcement);
    window.OfferLockedKeys(locked.Serials());
    return seal;
}

} // namespace qel::desktop

#endif
