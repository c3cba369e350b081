// The seals unlocked over the gateway, newest first, as the seal pane shows
// them and the signing callbacks look them up; and the table of 16 icon
// slots that a key serial keeps for the life of the window.
#ifndef QEL_DESKTOP_SEAL_LIST_H
#define QEL_DESKTOP_SEAL_LIST_H

#include "KeySealInfo.h"
#include "seal/records/CertInfo.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::desktop {

// A seal's icon: straight blue, green, red, alpha pixels, rows top-down.
struct SealIcon {
    int width = 0, height = 0;
    std::vector<unsigned char> bgra;
};

struct SealListItem {
    std::string displayName; // the seal's name
    std::vector<unsigned char> picture;
    std::array<int, 3> imageInfo = {};
    SealSize size; // the seal's own
    SealIcon icon;
    std::filesystem::path picturePath; // the picture with white made transparent
    int iconSlot = -1;
    KeySealInfo info;               // its subject is the one announced for the key
    std::optional<CertInfo> record; // the key's certificate record, where the seal library gave one
};

// The list entry of an unlocked seal: its name, picture and size; the
// picture moves.
std::shared_ptr<SealListItem> SealItemOf(UnlockedSeal &seal);

class SealList {
public:
    static constexpr int kIconSlots = 16;

    size_t Count() const { return items_.size(); }
    const SealListItem &At(size_t row) const { return *items_[row]; }

    // The first entry in list order with the key serial, or null.
    const SealListItem *FindBySerial(std::string_view serial) const;
    // The first entry with that display name, or null.
    const SealListItem *FindByName(std::string_view display_name) const;
    bool IsSealNameInList(std::string_view seal_name) const;

    // The icon slot the serial holds, or the first free one, now held by it;
    // -1 when all slots belong to other serials.
    int IconSlotFor(std::string_view serial);

    void InsertFront(std::shared_ptr<SealListItem> item);
    // Removes the first entry of the serial; false when there is none.
    bool Remove(std::string_view serial);
    void Clear() { items_.clear(); }

private:
    std::vector<std::shared_ptr<SealListItem>> items_;
    std::array<std::string, kIconSlots> slots_; // serials; empty: free
};

} // namespace qel::desktop

#endif
