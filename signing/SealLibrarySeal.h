// The seal on a key, read through the seal library with the PIN the library
// holds for the key: its name as stored and its picture. A key states how
// long each is; a length past the cap below is refused before anything is
// allocated for it.
#ifndef QEL_SIGNING_SEAL_LIBRARY_SEAL_H
#define QEL_SIGNING_SEAL_LIBRARY_SEAL_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::signing {

inline constexpr size_t max_seal_name_bytes = size_t(64) << 10;
inline constexpr size_t max_seal_picture_bytes = size_t(16) << 20;

struct SealPictureOnKey {
	std::vector<unsigned char> bytes; // as stored (PNG, JPEG, ...)
	int width = 0, height = 0;        // the size the seal states, in millimetres
};

// The seal name's bytes; none when the seal cannot be read (no such key, a
// wrong PIN, no seal) or its name is longer than the cap.
std::optional<std::string> seal_name_on_key(std::string_view serial);
// None when there is no picture, it cannot be read or it is larger than the cap.
std::optional<SealPictureOnKey> seal_picture_on_key(std::string_view serial);

} // namespace qel::signing

#endif
