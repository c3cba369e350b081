/*
 * Reads each item from the seal library in two calls. The first call, without a buffer, gives the
 * length, which is checked against the cap. The second call fills a buffer of that size, and the
 * result is cut to the length that call reports.
 */
#include "SealLibrarySeal.h"

#include "seal/interface/Tessra2.h"

namespace qel::signing {

std::optional<std::string> seal_name_on_key(std::string_view serial)
{
	const std::string key(serial);
	SealInfo info{};
	if (!GetSealInfo(&info, key.c_str()) || info.length < 0 || size_t(info.length) > max_seal_name_bytes)
		return std::nullopt;
	std::string name(size_t(info.length), '\0');
	info.name = name.data();
	// An empty name skips the second call and comes back as an empty string, whereas a picture of
	// length 0 is refused.
	if (!name.empty() && (!GetSealInfo(&info, key.c_str()) || info.length < 0 || size_t(info.length) > name.size()))
		return std::nullopt;
	name.resize(size_t(info.length));
	return name;
}

std::optional<SealPictureOnKey> seal_picture_on_key(std::string_view serial)
{
	const std::string key(serial);
	SealPicture picture{};
	if (!GetSealPicture(&picture, key.c_str()) || picture.length <= 0 ||
		size_t(picture.length) > max_seal_picture_bytes)
		return std::nullopt;
	SealPictureOnKey read;
	read.bytes.resize(size_t(picture.length));
	picture.data = read.bytes.data();
	if (!GetSealPicture(&picture, key.c_str()) || picture.length <= 0 || size_t(picture.length) > read.bytes.size())
		return std::nullopt;
	read.bytes.resize(size_t(picture.length));
	read.width = picture.width;
	read.height = picture.height;
	return read;
}

} // namespace qel::signing
