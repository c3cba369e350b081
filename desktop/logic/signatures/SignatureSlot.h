// The client's own words of a signature-table slot: a sign_info record whose
// first two words and the two words before its verification record belong
// to the client.
#ifndef QEL_DESKTOP_SIGNATURE_SLOT_H
#define QEL_DESKTOP_SIGNATURE_SLOT_H

#include "core/include/signer_params.h"

#include <cstddef>
#include <cstring>

namespace qel::desktop {

enum class SlotWord : size_t {
    inUse = 0,
    notYetSaved = 4,
    verified = offsetof(sign_info, reserved1),
    checked = offsetof(sign_info, reserved1) + 4,
};

inline int GetSlotWord(const sign_info &slot, SlotWord word)
{
    int value;
    std::memcpy(&value, reinterpret_cast<const char *>(&slot) + static_cast<size_t>(word), sizeof value);
    return value;
}

inline void SetSlotWord(sign_info &slot, SlotWord word, int value)
{
    std::memcpy(reinterpret_cast<char *>(&slot) + static_cast<size_t>(word), &value, sizeof value);
}

static_assert(sizeof(sign_info) == 1128 && offsetof(sign_info, reserved1) == 300,
              "the client's slot words sit at +0, +4, +300 and +304");

} // namespace qel::desktop

#endif
