// The document cores' signing block of the services, made by the signing
// adapter: signatures are made on the key the block names, with the block's
// PIN, by the key work (KeyWork.h); the signing key and its subject come
// from the key's record in the table; stored signatures are judged by the
// seal library.
#ifndef QEL_SERVICES_KEY_SIGNER_H
#define QEL_SERVICES_KEY_SIGNER_H

#include "KeyWork.h"
#include "signing/SigningAdapter.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qel::services {

class KeySigner
{
public:
	explicit KeySigner(KeyWork &work);
	KeySigner(const KeySigner &) = delete;
	KeySigner &operator=(const KeySigner &) = delete;

	// A block for the serial carrying the PIN, with which slot 2 signs: a
	// PDF's signature, made at the save, needs the PIN that placed its seal,
	// and counts for whom it came from. None when the PIN does not fit the
	// block. The signer must outlive every save that completes a PDF
	// signature.
	std::optional<signer_params> params(const PinAsker &asker, std::string_view serial, std::string_view pin);

private:
	// The adapter of the asker's blocks, made once and kept as long as the
	// signer (blocks hold it).
	signing::SigningAdapter &adapter_of(const PinAsker &asker);

	KeyWork &work_;
	std::mutex lock_;
	std::map<std::string, std::unique_ptr<signing::SigningAdapter>> adapters_;
};

// What verifying one signature found beyond the core's record: whether a
// digest it was made over also passed the seal library's full check, with
// the seal's and the signer's certificates and their trust. Its adapter
// answers the verifying block, so it must outlive the verify call.
struct SignatureVerdict {
	SignatureVerdict();
	SignatureVerdict(const SignatureVerdict &) = delete;
	SignatureVerdict &operator=(const SignatureVerdict &) = delete;

	bool fully_valid = false;
	signing::SigningAdapter adapter;
};

// A block for verification only (no signing slots): slot 3 answers whether
// the signature was made over the digest whatever its certificates' trust,
// so an unknown issuer is never taken for a changed document, and notes the
// full check in the verdict.
signer_params verifying_signer_params(std::string_view serial, SignatureVerdict &verdict);

} // namespace qel::services

#endif
