/*
 * Prepares a found key's seal. with_pin runs GetSealInfo on the serial under the asker and PIN.
 * Only when that succeeds is the key's seal picture written as a PNG into the service's seal
 * folder. The record's seal_image_made flag is set only after a successful write.
 */
#include "SealImages.h"

#include "KeyFileName.h"
#include "seal/interface/Tessra2.h"
#include "coreface/CoreDocument.h"
#include "platform/ipc/runtime_dir.h"
#include "signing/SealLibrarySeal.h"

#include <string>

namespace qel::services {

namespace {

// write_alpha_png is given this colour to turn transparent.
constexpr int transparent_colour = 0xFFFFFF;

bool write_seal_picture(const std::string &serial, const std::filesystem::path &path)
{
	const auto picture = signing::seal_picture_on_key(serial);
	return picture && coreface::write_alpha_png(picture->bytes, transparent_colour, path);
}

} // namespace

std::filesystem::path seal_image_folder_of(std::string_view service)
{
	return platform::private_dir(std::string(service) + "-seals").value_or(std::filesystem::path());
}

std::filesystem::path SealImageFolder::path_of(std::string_view serial) const
{
	if (folder_.empty())
		return {};
	return folder_ / (key_file_name(serial) + ".png");
}

PreparedSeal prepare_seal(KeyWork &work, const SealImageFolder &images, const KeyRecord &key, const PinAsker &asker,
	std::string_view pin)
{
	const std::string serial(key.serial());
	PreparedSeal prepared;
	prepared.image_path = images.path_of(serial);
	prepared.outcome = work.with_pin(asker, serial, pin, [&] {
		SealInfo info{};
		return GetSealInfo(&info, serial.c_str()) != 0;
	});
	if (!prepared.outcome)
		return prepared;
	const auto made = work.keys().find(serial);
	// A failed write leaves the flag unset, so a later successful preparation tries again; the
	// image path is returned either way.
	if (made && !made->seal_image_made && !prepared.image_path.empty() &&
		write_seal_picture(serial, prepared.image_path))
		work.keys().update(serial, [](KeyRecord &record) { record.seal_image_made = true; });
	return prepared;
}

} // namespace qel::services
