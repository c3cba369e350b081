/*
 * Reads a seal's name and picture from the seal library, two calls each. The first call, with no
 * buffer, learns the length; the second reads into a buffer of that size. Lengths beyond fixed
 * caps (65536 bytes for names, 16 MiB for pictures) are refused before allocating.
 */
#include "KeySeal.h"

#include "seal/interface/Tessra2.h"

#include <algorithm>

namespace qel::services {

namespace {

constexpr int max_name_bytes = 1 << 16;
constexpr int max_picture_bytes = 16 << 20;

} // namespace

std::optional<std::string> read_seal_name(const std::string &serial, size_t max_bytes)
{
	SealInfo info{};
	if (!GetSealInfo(&info, serial.c_str()) || info.length < 0 || info.length > max_name_bytes)
		return std::nullopt;
	std::string name(static_cast<size_t>(info.length), '\0');
	info.name = name.data();
	// An empty name skips the second call.
	if (!name.empty() && (!GetSealInfo(&info, serial.c_str()) || info.length < 0))
		return std::nullopt;
	// The result is cut to the smallest of the buffer, the second reported length and max_bytes.
	name.resize(std::min({name.size(), static_cast<size_t>(info.length), max_bytes}));
	return name;
}

std::optional<SealImage> read_seal_picture(const std::string &serial)
{
	SealPicture picture{};
	if (!GetSealPicture(&picture, serial.c_str()) || picture.length <= 0 || picture.length > max_picture_bytes)
		return std::nullopt;
	SealImage image;
	image.bytes.resize(static_cast<size_t>(picture.length));
	picture.data = image.bytes.data();
	// A picture reported larger on the second call than the buffer is refused.
	if (!GetSealPicture(&picture, serial.c_str()) || picture.length <= 0 ||
		static_cast<size_t>(picture.length) > image.bytes.size())
		return std::nullopt;
	image.bytes.resize(static_cast<size_t>(picture.length));
	image.width = picture.width;
	image.height = picture.height;
	return image;
}

} // namespace qel::services
