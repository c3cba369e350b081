// OFD packages signed the way other programs sign them, made by the tests
// with our fixture writer, the seal test kit and OpenSSL: seal signatures
// of any seal and signer, and signatures of type "Sign" whose value is a bare
// SM2 signature that no seal library reads, or a GB/T 35275 signed message.
#pragma once

#include "tests/seal/kit/SealKit.h"

#include <optional>
#include <string>
#include <vector>

namespace qel::test {

struct OfdSignature {
	// A seal signature: the SES_Signature made by the signer's key over the
	// SM3 of its own Signature.xml, with this seal and signer certificate.
	// None: a signature of type "Sign", the signer's SM2 value over the same
	// digest, bare or (signed_data) in a GB/T 35275 signed message that
	// carries the signer certificate.
	std::optional<kit::Bytes> seal;
	kit::Bytes signer_certificate;
	kit::Sm2Key signer_key;
	std::string time_info = "20240615120000Z";
	std::string boundary = "50 60 40 40"; // the stamp on page 1, millimetres
	bool signed_data = false;
};

// Three signatures as other programs leave them: the world's own signer
// (signed 2024-06-15 12:00 UTC, stamp 50 60 40 40); a signer whose
// certificate comes from a chain the trust roots do not hold ("cn=
// 3709000099999Foreign Signer", "o=913700009999999999Foreign Org"), listed by
// a seal of the world's own maker (2023-11-01 08:30 UTC, stamp 120 200 30
// 30); and a bare signature of type "Sign" (stamp 10 10 20 20).
std::vector<OfdSignature> mixed_signatures(const kit::SealWorld &world);

// A one-page A4 package with the signatures, IDs 1.., each with a stamp on
// page 1 and references covering every part of the document; changed: the
// page altered after signing.
std::string sealed_ofd(const std::vector<OfdSignature> &signatures, bool changed = false);

} // namespace qel::test
