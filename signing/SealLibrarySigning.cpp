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

std::optional<int> seal_library_signature_length(const SignRequest &request)
{
	const std::string serial(request.serial), usage(request.text);
	int length = 0;
	if (!GetSignatureFromHash(0, 0, nullptr, nullptr, digest_size, usage.c_str(), nullptr, &length, serial.c_str()) ||
		length <= 0)
		return std::nullopt;
	return length;
}

std::optional<Bytes> seal_library_signature(const SignRequest &request)
{
	const std::string serial(request.serial), usage(request.text);
	char *made = nullptr;
	int length = 0;
	if (request.digest.empty() ||
		!GetSignatureFromHash(0, 0, nullptr, request.digest.data(), static_cast<int>(request.digest.size()),
			usage.c_str(), &made, &length, serial.c_str()) ||
		!made || length <= 0)
		return std::nullopt;
	const auto *bytes = reinterpret_cast<const unsigned char *>(made);
	return Bytes(bytes, bytes + length);
}

bool seal_library_verify(std::string_view, ByteView digest, ByteView signature)
{
	return VerifySignFromHash(chars(signature), static_cast<int>(signature.size()), digest.data(),
			   static_cast<int>(digest.size()), 1) != 0;
}

bool seal_library_certificate_check(ByteView signature)
{
	return VerifyCertInSignature(chars(signature), static_cast<int>(signature.size()), 1, nullptr, nullptr) != 0;
}

void answer_from_seal_library(SigningAdapter &adapter)
{
	adapter.signature_length = seal_library_signature_length;
	adapter.sign = seal_library_signature;
	adapter.verify = seal_library_verify;
	adapter.check_certificate = seal_library_certificate_check;
}

} // namespace qel::signing
