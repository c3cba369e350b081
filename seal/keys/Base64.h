// Base64 decoding of seal text read from a key file.
#ifndef QEL_SEAL_BASE64_H
#define QEL_SEAL_BASE64_H

#include <cstddef>

namespace seal {

// Decodes text in whole groups of four characters (a trailing partial group
// is ignored) into out, which holds at least length / 4 * 3 bytes; a
// character outside the standard alphabet counts as zero bits and each of
// up to two '=' that end the last group drops one byte. The decoded length.
size_t Base64Decode(const unsigned char* text, size_t length, unsigned char* out);

} // namespace seal

#endif
