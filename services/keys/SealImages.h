// Seal preparation for a found key: its seal read with the PIN, and its
// seal picture written once while it
// stays plugged, as a PNG with white made transparent, into a private folder
// of the service under a name made from the key serial.
#ifndef QEL_SERVICES_SEAL_IMAGES_H
#define QEL_SERVICES_SEAL_IMAGES_H

#include "KeyWork.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qel::services {

// The folder must be the service's own (0700, not shared with transfers).
class SealImageFolder
{
public:
	explicit SealImageFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

	// "<name>.png", the name being the serial's key_file_name: no two
	// serials share a file and none names a path. Empty without a folder.
	std::filesystem::path path_of(std::string_view serial) const;
	const std::filesystem::path &folder() const { return folder_; }

private:
	std::filesystem::path folder_;
};

// A service's own folder of seal images, "<service>-seals" in the private
// runtime folder; empty when it cannot be made.
std::filesystem::path seal_image_folder_of(std::string_view service);

struct PreparedSeal {
	KeyOutcome outcome;               // whether the seal library read the seal with the PIN
	std::filesystem::path image_path; // the seal image for the sign call; empty without a folder
};

// The seal read with the PIN (with_pin); when it was, the seal picture
// written unless the key's record says it was already.
PreparedSeal prepare_seal(KeyWork &work, const SealImageFolder &images, const KeyRecord &key, const PinAsker &asker,
	std::string_view pin);

} // namespace qel::services

#endif
