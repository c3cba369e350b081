// Software keys for the service tests, provisioned by the tests: each with an
// SM2 key pair of its own, a certificate of its own subject from the seal
// world's sender chain, and a seal of its own name and picture that lists
// that certificate.
#pragma once

#include "tests/seal/kit/KeyKit.h"

#include <map>
#include <string>

namespace qel::test {

struct ServiceKeySpec {
	std::string serial;
	// The subject's cn (its first 13 bytes are the seal code) and o (an
	// 18-byte organisation code, then the organisation's name), as raw bytes.
	std::string common_name = "3701000012345Signer";
	std::string organisation = "913700001234567890Test Org";
	std::string seal_name = "测试专用章"; // raw bytes, as the seal stores them
	unsigned ring_colour = 0xD02020;      // the seal picture: a ring of this colour on white
	softkey::DeviceKind kind = softkey::DeviceKind::plain;
	bool plugged = true;
	uint32_t max_retries = 10;
};

struct ServiceKey {
	std::string device;
	kit::Sm2Key key;
	kit::Bytes certificate;
	kit::Bytes picture; // PNG
};

class ServiceKeyKit
{
public:
	const ServiceKey &Add(const ServiceKeySpec &spec);
	// "K0001" of the default spec, and "K0002": cn "3702000054321Second", o
	// "913700009876543210Second Org", seal "第二专用章" with a blue ring.
	void AddTwo();
	void Plug(const std::string &serial) { store.Plug(keys.at(serial).device); }
	void Pull(const std::string &serial) { store.Pull(keys.at(serial).device); }
	// The PIN retries the key has left, as its store records them; -1 when unread.
	int RetriesLeft(const std::string &serial) const;
	// Wrong PINs given to the key in its store, past any service.
	void SpendTries(const std::string &serial, int count);

	kit::SealWorld world;
	kit::KeyStore store;
	std::map<std::string, ServiceKey> keys; // by serial
};

// A 64-pixel PNG: a ring of the colour (0xRRGGBB) on white, 96 dpi.
kit::Bytes RingPicture(unsigned colour);

} // namespace qel::test
