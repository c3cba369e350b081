/*
 * Provisions software keys for service tests. Add issues a certificate from the world's sender
 * chain, draws a ring picture, builds a seal that lists that certificate, provisions the key in
 * the store and records it under its serial. The other methods look a key up with keys.at, which
 * throws for an unknown serial, and read or spend its PIN record in the store's folder.
 */
#include "ServiceKeyKit.h"

#include "standins/softkey/store/KeyStore.h"
#include "standins/softkey/store/PinRecord.h"
#include "tests/support/png_fixture.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace qel::test {

kit::Bytes RingPicture(unsigned colour)
{
	constexpr int size = 64;
	std::vector<unsigned char> pixels(size * size * 3, 0xFF);
	for (int y = 0; y < size; ++y)
		for (int x = 0; x < size; ++x) {
			const int dx = x - size / 2, dy = y - size / 2, r = dx * dx + dy * dy;
			// Only pixels strictly between radius 24 and 30 are coloured, giving a ring six pixels
			// wide around the centre (32, 32).
			if (r <= 24 * 24 || r >= 30 * 30)
				continue;
			unsigned char *pixel = &pixels[(y * size + x) * 3];
			// The colour splits as 0xRRGGBB: 0xD02020 gives red 0xD0, green 0x20 and blue 0x20.
			pixel[0] = static_cast<unsigned char>(colour >> 16);
			pixel[1] = static_cast<unsigned char>(colour >> 8);
			pixel[2] = static_cast<unsigned char>(colour);
		}
	size_t length = 0;
	unsigned char *png = encode_pixels_png(size, size, 3, pixels.data(), 96, &length);
	kit::Bytes bytes(png, png + length);
	// The encoder's buffer is released with std::free once copied.
	std::free(png);
	return bytes;
}

const ServiceKey &ServiceKeyKit::Add(const ServiceKeySpec &spec)
{
	ServiceKey made;
	kit::CertSpec cert;
	// The serial's second byte is 0x43 plus the number of keys already held, so the first key gets
	// 0x43 and the second 0x44.
	cert.serial = {0x01, static_cast<unsigned char>(keys.size() + 0x43)};
	cert.subject = {{"C", "CN", kit::tag::Printable}, {"O", spec.organisation}, {"CN", spec.common_name}};
	made.certificate = world.sender.Issue(cert, made.key);
	made.picture = RingPicture(spec.ring_colour);

	kit::SealSpec seal = world.DefaultSealSpec();
	seal.name = spec.seal_name;
	seal.pictureData = made.picture;
	seal.certList = {made.certificate};

	kit::KeySetup setup;
	setup.serial = spec.serial;
	setup.kind = spec.kind;
	setup.key = made.key;
	setup.certificate = made.certificate;
	setup.seal = world.Seal(seal);
	setup.plugged = spec.plugged;
	setup.maxRetries = spec.max_retries;
	made.device = store.Provision(world, setup);
	// Assigning by serial replaces any key already held under that serial.
	return keys[spec.serial] = std::move(made);
}

void ServiceKeyKit::AddTwo()
{
	Add({"K0001"});
	ServiceKeySpec second;
	second.serial = "K0002";
	second.common_name = "3702000054321Second";
	second.organisation = "913700009876543210Second Org";
	second.seal_name = "第二专用章";
	second.ring_colour = 0x2040D0;
	Add(second);
}

int ServiceKeyKit::RetriesLeft(const std::string &serial) const
{
	// Stays -1 if the PIN record has no retries field or its value does not parse.
	int retries = -1;
	softkey::ForEachField(softkey::KeyFolder(store.Folder(), keys.at(serial).device).Pin(),
		[&](std::string_view field, std::string_view value) {
			if (field == "retries")
				std::from_chars(value.data(), value.data() + value.size(), retries);
		});
	return retries;
}

void ServiceKeyKit::SpendTries(const std::string &serial, int count)
{
	const softkey::KeyFolder key(store.Folder(), keys.at(serial).device);
	for (int i = 0; i < count; ++i) {
		ULONG retries = 0;
		softkey::SecretKey master;
		// Each call gives a fixed PIN straight to the store's check; the retries count and the
		// master key it fills are ignored.
		softkey::VerifyPin(key, key.PlugId(), "00000000", &retries, master);
	}
}

} // namespace qel::test
