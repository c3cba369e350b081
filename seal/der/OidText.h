// Dotted decimal text of an OBJECT IDENTIFIER's content bytes.
#ifndef QEL_SEAL_OID_TEXT_H
#define QEL_SEAL_OID_TEXT_H

#include "DerCursor.h"

#include <cstddef>

namespace qel::seal {

// Writes the text and a terminating zero: the first byte gives two arcs
// (byte / 40 and byte % 40), each further arc is a base-128 number whose
// bytes have the top bit set except its last. false, with nothing written,
// for empty content, an unfinished or oversized arc, or a text that does not
// fit in capacity - 1 characters.
bool OidText(Bytes content, char *out, size_t capacity);

} // namespace qel::seal

#endif
