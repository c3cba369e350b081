// The view's check of one signature of the open document, cached in its
// slot of the signature table: a short signature is PKCS#7 and checked by
// the viewer; a seal signature's certificate is read out of it and judged
// by the seal library's trust rules, and its digest, computed by the viewer
// with the signer's key, is judged by whoever holds the keys.
#ifndef QEL_DESKTOP_SIGNATURE_CHECK_H
#define QEL_DESKTOP_SIGNATURE_CHECK_H

#include "viewer/include/VelinDLL.h"

#include <functional>
#include <optional>
#include <vector>

namespace qel::desktop {

// Shorter signatures are PKCS#7 blobs, longer ones seal signatures (their
// own length, without the padding of a PDF field).
inline constexpr int kSealSignatureLength = 2048;

// Check results of verify_result.
inline constexpr int kResultOkay = 0;
inline constexpr int kResultDigestFailure = 3;
inline constexpr int kResultSelfSigned = 4;
inline constexpr int kResultNotTrusted = 6;
inline constexpr int kResultNoCertificate = 7;

struct SignatureChecks {
    // Whether a seal signature is valid over the digest; nothing when no
    // answer came (no connection, a time-out), so the check is made again.
    std::function<std::optional<bool>(const unsigned char *digest, int digest_length, const unsigned char *signature,
                                      int signature_length)>
        digest;
    // Whether the seal and the signer's certificate inside a seal signature
    // pass the seal library's trust rules.
    std::function<bool(const unsigned char *signature, int length)> trusted;
};

enum class CheckOutcome {
    skipped, // not saved yet, or a passed check stands
    passed,  // the result is in the slot's record
    failed,  // no result: the signature could not be read or no answer came
};

// The stored bytes of the named signature without the padding of its
// field, and its texts (signing time,
// reason, location) into texts when given; empty when there are none.
std::vector<unsigned char> ReadSignatureBytes(viewer_session *viewer, const char *name, verify_result *texts);

// Checks the in-use slot's signature (the 0-based page and the name the
// viewer knows it by) and marks the slot: a passed check is kept, a failed
// one is made again next time.
CheckOutcome CheckSignature(viewer_session *viewer, sign_info &slot, const SignatureChecks &checks);

// The slot holds the result of a check that ran and passed.
bool HasCheckResult(const sign_info &slot);

// The mark of a checked signature in the tree and on the page, one for
// each verdict the properties tell.
enum class SignatureMark {
    good,          // valid, the document unchanged since
    changed,       // valid, the document changed since
    invalid,       // not made over the document, or its signer refused
    issuerUnknown, // made over the document by a signer whose issuer the trust roots do not hold
};

// Judged in this order: a digest that failed is invalid; then a
// certificate that did not pass: an issuer the trust roots do not know (or
// a self-signed one) has a mark of its own, any other refusal is invalid;
// then the document changed since signing.
SignatureMark MarkOf(const verify_result &result);

} // namespace qel::desktop

#endif
