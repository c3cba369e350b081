// DerCursor: steps through the elements that follow each other in a bounded
// buffer (a structure's content), one DerReader read per element.
#ifndef QEL_SEAL_DER_CURSOR_H
#define QEL_SEAL_DER_CURSOR_H

#include "DerReader.h"

#include <cstddef>
#include <span>

namespace seal {

using Bytes = std::span<const unsigned char>;

struct DerElement {
    unsigned char tag = 0;
    Bytes whole;   // header and content
    Bytes content;
};

class DerCursor {
public:
    DerCursor() = default;
    explicit DerCursor(Bytes bytes) : rest_(bytes) {}

    // Reads the next element as constructed (tag 0x30 and up) or primitive
    // and moves past it; false leaves the cursor where it was.
    bool Constructed(DerElement& out) { return Next(true, out); }
    bool Primitive(DerElement& out) { return Next(false, out); }
    // Either kind; isConstructed tells which.
    bool Any(DerElement& out, bool& isConstructed);

    bool AtEnd() const { return rest_.empty(); }
    Bytes Rest() const { return rest_; }

private:
    bool Next(bool constructed, DerElement& out);

    DerReader reader_;
    Bytes rest_;
};

// The element at the start of bytes, which must take them all.
bool ReadWhole(Bytes bytes, bool constructed, DerElement& out);

// bytes without their leading zero bytes.
Bytes SkipLeadingZeros(Bytes bytes);

} // namespace seal

#endif
