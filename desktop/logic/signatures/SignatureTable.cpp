/*
 * Keeps a fixed block of signature records whose client words mark use and save state;
 * AllocSignature raises the count, and only TakeListed or Clear set it anew.
 */
#include "SignatureTable.h"

#include "wire/Utf8Text.h"

#include <algorithm>

namespace qel::desktop {

SignatureTable::SignatureTable() : slots_(std::make_unique<sign_info[]>(kSlots)) {}

void SignatureTable::TakeListed(int count)
{
    // A negative count takes nothing, and one above kSlots takes every slot.
    count = std::clamp(count, 0, kSlots);
    for (int k = 0; k < count; ++k) {
        SetSlotWord(slots_[k], SlotWord::inUse, 1);
        SetSlotWord(slots_[k], SlotWord::notYetSaved, 0);
    }
    count_ = countAtOpen_ = count;
}

bool SignatureTable::HasSignature(const sign_info *slot) const
{
    // The pointer is checked to lie inside the block before its word is read, so a foreign record
    // gives false.
    return slot >= slots_.get() && slot < slots_.get() + kSlots && GetSlotWord(*slot, SlotWord::inUse);
}

sign_info *SignatureTable::AllocSignature()
{
    for (int k = 0; k < kSlots; ++k) {
        sign_info &slot = slots_[k];
        if (GetSlotWord(slot, SlotWord::inUse))
            continue;
        SetSlotWord(slot, SlotWord::inUse, 1);
        SetSlotWord(slot, SlotWord::notYetSaved, 1);
        SetSlotWord(slot, SlotWord::verified, 0);
        SetSlotWord(slot, SlotWord::checked, 0);
        // Changed until a check says otherwise.
        slot.verify.changed = 1;
        ++count_;
        return &slot;
    }
    return nullptr;
}

bool SignatureTable::FreeSignature(std::string_view name)
{
    for (int k = 0; k < kSlots; ++k) {
        sign_info &slot = slots_[k];
        if (GetSlotWord(slot, SlotWord::inUse) && wire::field_text(slot.name) == name) {
            SetSlotWord(slot, SlotWord::inUse, 0);
            return true;
        }
    }
    return false;
}

void SignatureTable::MarkSaved()
{
    for (int k = 0; k < kSlots; ++k)
        SetSlotWord(slots_[k], SlotWord::notYetSaved, 0);
}

void SignatureTable::Clear()
{
    // Value-initialised records zero the client words too, so every slot reads as free afterwards.
    std::fill(slots_.get(), slots_.get() + kSlots, sign_info{});
    count_ = countAtOpen_ = 0;
}

} // namespace qel::desktop
