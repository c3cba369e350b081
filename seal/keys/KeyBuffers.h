// The buffers in which a key's seal and signing certificate are kept once
// read from the key: owned by the key's object, used by its signature builder.
#ifndef QEL_SEAL_KEY_BUFFERS_H
#define QEL_SEAL_KEY_BUFFERS_H

#include <cstddef>
#include <vector>

namespace qel::seal {

inline constexpr size_t SEAL_BUFFER_CAPACITY = 131072;
inline constexpr size_t CERTIFICATE_BUFFER_CAPACITY = 8192;

struct KeyBuffers {
    std::vector<unsigned char> seal = std::vector<unsigned char>(SEAL_BUFFER_CAPACITY);
    std::vector<unsigned char> certificate = std::vector<unsigned char>(CERTIFICATE_BUFFER_CAPACITY);
};

} // namespace qel::seal

#endif
