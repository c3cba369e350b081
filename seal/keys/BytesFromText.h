// Bytes written as text: hexadecimal (signatures handed over as text) and
// Base64 (seals in a key file). Both readers refuse text that is not wholly
// in their alphabet.
#ifndef QEL_SEAL_BYTES_FROM_TEXT_H
#define QEL_SEAL_BYTES_FROM_TEXT_H

#include <cstddef>

namespace seal {

// Two digits (either case) per byte into out, which holds length / 2 bytes.
// False for an odd length or any other character; out may then be partly
// written.
bool HexDecode(const unsigned char* text, size_t length, unsigned char* out);

// Standard alphabet in whole groups of four characters, the last group
// ending in at most two '='; trailing line breaks and blanks are ignored.
// out holds at least length / 4 * 3 bytes; decoded is the byte count. False
// for any other character, a '=' elsewhere or a partial group.
bool Base64Decode(const unsigned char* text, size_t length, unsigned char* out, size_t& decoded);

} // namespace seal

#endif
