// The one way our programs fill the document cores' signing block
// (signer_params): a caller says how a digest is signed and verified and
// what it knows of its keys, and the block's seven slots answer from that.
// Every buffer a slot hands out is malloc'd with one zero byte after its
// length, for the core to free; a slot that fails hands out nothing.
#ifndef QEL_SIGNING_SIGNING_ADAPTER_H
#define QEL_SIGNING_SIGNING_ADAPTER_H

#include "core/include/signer_params.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::signing {

using Bytes = std::vector<unsigned char>;
using ByteView = std::span<const unsigned char>;

// The length of the digests the cores have signed.
inline constexpr size_t digest_size = 32;

// What slot 2 asks of the signer.
struct SignRequest {
	std::string_view serial; // the block's key serial
	std::string_view pin;    // the block's PIN, empty when it carries none
	ByteView digest;         // 32 bytes
	std::string_view text;   // the block's usage, or an OFD signature's Signature.xml path
	bool probe = false;      // only the length is asked (the digest: 32 zero bytes)
};

// Every member may be left empty: its slot then fails (slot 1 and the
// length probe have the defaults said below).
struct SigningAdapter {
	// Slot 2: the signature over the request's digest; none when none was made.
	std::function<std::optional<Bytes>(const SignRequest &request)> sign;
	// Slot 2 without a digest (the core's length probe): the length a
	// signature will need. Unset: the length of a signature over 32 zero bytes.
	std::function<std::optional<int>(const SignRequest &request)> signature_length;
	// Slot 3: whether the signature is valid over the digest.
	std::function<bool(std::string_view serial, ByteView digest, ByteView signature)> verify;
	// Slots 6 and 7: the signing key's public key (04 || X || Y) and its
	// certificate's subject ("cn=...,o=...,c=...", as stored).
	std::function<std::optional<Bytes>(std::string_view serial)> key;
	std::function<std::optional<std::string>(std::string_view serial)> subject;
	// Slot 1: whether the certificate inside a stored signature is
	// acceptable. Unset: whether the signature carries a signer certificate.
	std::function<bool(ByteView signature)> check_certificate;
	// Where handed-out buffers come from; the cores release them with free().
	void *(*allocate)(size_t) = std::malloc;
};

// A block whose user data is the adapter, which must outlive every call of
// the block's slots (for a PDF signature, until the document is saved or
// closed): the serial (at most 39 bytes kept), no PIN, usage "All_File".
// Slots 4 and 5 read the signer certificate inside a stored signature,
// unchecked; subjects (slots 5 and 7) are handed out in the ANSI charset.
signer_params signer_params_for(SigningAdapter &adapter, std::string_view serial);

// Puts the PIN into the block; false, and the block left without one, when
// it does not fit (a cut PIN would be a wrong one).
bool set_signer_pin(signer_params &block, std::string_view pin);

} // namespace qel::signing

#endif
