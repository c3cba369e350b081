// Reading small files (trust-root certificates and the like) whole.
#ifndef QEL_SEAL_WHOLE_FILE_H
#define QEL_SEAL_WHOLE_FILE_H

#include <cstddef>
#include <memory>

namespace seal {

// Largest file that ReadWholeFile takes.
inline constexpr size_t WHOLE_FILE_MAX_SIZE = 16u << 20;

// Size of a regular file in bytes; -1 when it cannot be opened or is not a
// regular file.
long long FileSize(const char* path);

// The bytes of a regular file of 1 to maxSize bytes followed by a zero, with
// length set to the file's size; null (length 0) otherwise.
std::unique_ptr<unsigned char[]> ReadWholeFile(const char* path, size_t& length,
                                               size_t maxSize = WHOLE_FILE_MAX_SIZE);

} // namespace seal

#endif
