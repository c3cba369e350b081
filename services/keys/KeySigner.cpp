/*
 * Builds the signing blocks the services hand to document cores. Each asker gets one adapter, made
 * on first use and kept in a map under a mutex. Its signing and length slots go through the key
 * work with the block's PIN, and its key and subject slots read a copy of the key's record from
 * the table. SignatureVerdict's verify-only adapter records in fully_valid whether the seal
 * library's full check passed.
 */
#include "KeySigner.h"

#include "signing/SealLibrarySigning.h"
#include "standins/cartouche/Cartouche.h"

#include <algorithm>

namespace qel::services {

KeySigner::KeySigner(KeyWork &work) : work_(work) {}

signing::SigningAdapter &KeySigner::adapter_of(const PinAsker &asker)
{
	std::lock_guard<std::mutex> guard(lock_);
	// The person flag prefixes the name, so a person and a program with the same name get separate
	// adapters; operator[] inserts an empty pointer on first use, which is filled below.
	auto &adapter = adapters_[(asker.person ? "1" : "0") + asker.name];
	if (adapter)
		return *adapter;
	adapter = std::make_unique<signing::SigningAdapter>();
	// The four slots assigned after this call replace whatever it set for them.
	signing::answer_from_seal_library(*adapter);
	// The length probe reads the key's public key with the PIN too.
	adapter->signature_length = [this, asker](const signing::SignRequest &request) -> std::optional<int> {
		std::optional<int> length;
		// with_pin may refuse without running the lambda; length then stays empty, and a refusal
		// returns none even if a length was read.
		const KeyOutcome outcome = work_.with_pin(asker, request.serial, request.pin, [&] {
			length = signing::seal_library_signature_length(request.serial, request.text);
			return length.has_value();
		});
		return outcome ? length : std::nullopt;
	};
	adapter->sign = [this, asker](const signing::SignRequest &request) -> std::optional<signing::Bytes> {
		DigestSignature made = work_.sign_digest(asker, request.serial, request.pin, request.digest, request.text);
		return made.outcome ? std::optional<signing::Bytes>(std::move(made.signature)) : std::nullopt;
	};
	adapter->key = [this](std::string_view serial) -> std::optional<signing::Bytes> {
		const auto found = work_.keys().find(serial);
		if (!found)
			return std::nullopt;
		const CertInfo &cert = found->cert;
		// The stored length is clamped into 0..sizeof publicKey, so a negative length copies
		// nothing and an oversized one copies at most the whole array.
		const size_t length = size_t(std::clamp(cert.publicKeyLength, 0, int(sizeof cert.publicKey)));
		return signing::Bytes(cert.publicKey, cert.publicKey + length);
	};
	adapter->subject = [this](std::string_view serial) -> std::optional<std::string> {
		const auto found = work_.keys().find(serial);
		return found ? std::optional<std::string>(found->subject()) : std::nullopt;
	};
	return *adapter;
}

std::optional<signer_params> KeySigner::params(const PinAsker &asker, std::string_view serial, std::string_view pin)
{
	signer_params block = signing::signer_params_for(adapter_of(asker), serial);
	if (!signing::set_signer_pin(block, pin))
		return std::nullopt;
	return block;
}

SignatureVerdict::SignatureVerdict()
{
	adapter.check_certificate = signing::seal_library_certificate_check;
	adapter.verify = [this](std::string_view serial, signing::ByteView digest, signing::ByteView signature) {
		if (signing::seal_library_verify(serial, digest, signature)) {
			fully_valid = true;
			return true;
		}
		// When the full check fails, a signature that still verifies over the digest alone is
		// accepted, with fully_valid left false.
		return VerifySignatureOverDigest(signature.data(), int(signature.size()), digest.data(), int(digest.size())) !=
			0;
	};
}

signer_params verifying_signer_params(std::string_view serial, SignatureVerdict &verdict)
{
	return signing::signer_params_for(verdict.adapter, serial);
}

} // namespace qel::services
