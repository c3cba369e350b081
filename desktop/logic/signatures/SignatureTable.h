// The signatures of the client's open document: 1,024 slots of sign_info
// records that the viewer fills, each with the client's own words (in use,
// not yet saved, the view's verification flags), and the document's
// signature counts.
#ifndef QEL_DESKTOP_SIGNATURE_TABLE_H
#define QEL_DESKTOP_SIGNATURE_TABLE_H

#include "SignatureSlot.h"

#include <memory>
#include <string_view>

namespace qel::desktop {

class SignatureTable {
public:
    static constexpr int kSlots = 1024;

    SignatureTable();

    // The records, for the viewer to fill.
    sign_info *Slots() { return slots_.get(); }
    sign_info &At(int index) { return slots_[index]; }

    // The first listed records of a document just opened: in use and saved;
    // they are the signature count and the count at open.
    void TakeListed(int count);
    // True when the record is an in-use slot of this table.
    bool HasSignature(const sign_info *slot) const;
    // The first free slot, in use and not yet saved, its verification words
    // cleared and marked changed since signing; the signature count goes up.
    // Null when every slot is in use.
    sign_info *AllocSignature();
    // Frees the in-use slot of the field name; the count stays as it is.
    bool FreeSignature(std::string_view name);
    // After a save: no slot is left unsaved.
    void MarkSaved();
    // Zeroes every slot and the counts.
    void Clear();

    // Signatures found at open plus every slot taken since; never lowered
    // by a removal.
    int SignatureCount() const { return count_; }
    int CountAtOpen() const { return countAtOpen_; }

private:
    std::unique_ptr<sign_info[]> slots_;
    int count_ = 0;
    int countAtOpen_ = 0;
};

} // namespace qel::desktop

#endif
