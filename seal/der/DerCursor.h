// DerCursor: the seal library's only DER reader. A cursor over the bytes that
// are left of a bounded buffer (a structure's content) that takes one element
// at a time; no read looks past the buffer.
//
// The DER layer's convention: every call answers true or false, and a
// failure leaves its reason in one place (the cursor's Error, the builder's
// state), never in the result.
#ifndef QEL_SEAL_DER_CURSOR_H
#define QEL_SEAL_DER_CURSOR_H

#include "der_header.h"

#include <cstddef>
#include <span>

namespace qel::seal {

using Bytes = std::span<const unsigned char>;

// One-byte tags; a tag of 0x30 or more counts as constructed (context tags
// 0x80 and up included), anything below as primitive.
inline constexpr unsigned char DER_FIRST_CONSTRUCTED_TAG = 0x30;

enum class DerError {
    None,
    Empty,     // nothing left
    Malformed, // indefinite length, or more than 4 length bytes
    Truncated, // the header or its content passes the end of the buffer
    WrongKind, // constructed where primitive was asked for, or the reverse
};

struct DerElement {
    unsigned char tag = 0;
    Bytes whole; // header and content
    Bytes content;
};

class DerCursor {
public:
    DerCursor() = default;
    explicit DerCursor(Bytes bytes) : rest_(bytes) {}

    // Reads the next element as constructed or primitive and moves past it;
    // false leaves the cursor and out as they were.
    bool Constructed(DerElement &out) { return Next(true, out); }
    bool Primitive(DerElement &out) { return Next(false, out); }
    // Either kind; isConstructed tells which.
    bool Any(DerElement &out, bool &isConstructed);

    bool AtEnd() const { return rest_.empty(); }
    Bytes Rest() const { return rest_; }

    // Why the last read failed (None after a good one), and its diagnostic
    // text: empty for None and Empty.
    DerError Error() const { return error_; }
    const char *Text() const;

private:
    bool Next(bool constructed, DerElement &out);

    Bytes rest_;
    DerError error_ = DerError::None;
};

// The element at the start of bytes, which must take them all.
bool ReadWhole(Bytes bytes, bool constructed, DerElement &out);

// bytes without their leading zero bytes.
Bytes SkipLeadingZeros(Bytes bytes);

} // namespace qel::seal

#endif
