/*
 * Wraps the seal library's hash calls for the signing adapter. Key serials and usage texts are
 * copied into strings so that the library gets NUL-terminated text.
 */
#include "SealLibrarySigning.h"

#include "seal/interface/Tessra2.h"

#include <string>

namespace qel::signing {

namespace {

const char *chars(ByteView bytes)
{
	return reinterpret_cast<const char *>(bytes.data());
}

} // namespace

std::optional<int> seal_library_signature_length(std::string_view serial, std::string_view usage)
{
	const std::string key(serial), text(usage);
	int length = 0;
	// The library is asked with no digest and no output buffer, but with digest_size as the
	// length, so it reports only how long a signature would be.
	if (!GetSignatureFromHash(0, 0, nullptr, nullptr, digest_size, text.c_str(), nullptr, &length, key.c_str()) ||
		length <= 0)
		return std::nullopt;
	return length;
}

std::optional<Bytes> seal_library_signature(std::string_view serial, ByteView digest, std::string_view usage)
{
	const std::string key(serial), text(usage);
	char *made = nullptr;
	int length = 0;
	// An empty digest is refused before the library is called.
	if (digest.empty() ||
		!GetSignatureFromHash(0, 0, nullptr, digest.data(), static_cast<int>(digest.size()), text.c_str(), &made,
			&length, key.c_str()) ||
		!made || length <= 0)
		return std::nullopt;
	const auto *bytes = reinterpret_cast<const unsigned char *>(made);
	return Bytes(bytes, bytes + length);
}

// The serial is not passed on; only the digest and the signature reach the library.
bool seal_library_verify(std::string_view, ByteView digest, ByteView signature)
{
	return VerifySignFromHash(chars(signature), static_cast<int>(signature.size()), digest.data(),
			   static_cast<int>(digest.size()), 1) != 0;
}

bool seal_library_certificate_check(ByteView signature)
{
	return VerifyCertInSignature(chars(signature), static_cast<int>(signature.size()), 1, nullptr, nullptr) != 0;
}

// Only the length, signer, verifier and certificate slots are set here, and the adapter's other
// slots keep what they held. The lambdas map a request's serial, digest and text onto the library
// calls.
void answer_from_seal_library(SigningAdapter &adapter)
{
	adapter.signature_length = [](const SignRequest &request) {
		return seal_library_signature_length(request.serial, request.text);
	};
	adapter.sign = [](const SignRequest &request) {
		return seal_library_signature(request.serial, request.digest, request.text);
	};
	adapter.verify = seal_library_verify;
	adapter.check_certificate = seal_library_certificate_check;
}

} // namespace qel::signing
