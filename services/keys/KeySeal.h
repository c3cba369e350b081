// The seal on a key, read through the seal library with the PIN it holds
// for the key (KeyWork.h gives it one): its name as stored and its picture.
#ifndef QEL_SERVICES_KEY_SEAL_H
#define QEL_SERVICES_KEY_SEAL_H

#include <optional>
#include <string>
#include <vector>

namespace qel::services {

// The seal name's bytes, at most max_bytes kept; none when the seal cannot be
// read (no such key, a wrong PIN, no seal).
std::optional<std::string> read_seal_name(const std::string &serial, size_t max_bytes);

struct SealImage {
	std::vector<unsigned char> bytes; // as stored (PNG, JPEG, ...)
	int width = 0, height = 0;
};
// None when there is no picture or it is larger than the services take.
std::optional<SealImage> read_seal_picture(const std::string &serial);

} // namespace qel::services

#endif
