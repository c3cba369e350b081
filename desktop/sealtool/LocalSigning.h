// The signing blocks of the document cores answered by the seal library on
// the keys plugged into this machine, and the seal picture of a stored OFD
// signature for the viewer to draw.
#ifndef QEL_DESKTOP_LOCAL_SIGNING_H
#define QEL_DESKTOP_LOCAL_SIGNING_H

#include "desktop/logic/seals/KeySealInfo.h"
#include "desktop/logic/seals/SealFailure.h"
#include "core/include/signer_params.h"
#include "signing/SigningAdapter.h"

#include <functional>
#include <optional>
#include <string_view>

struct fz_context;

namespace qel::desktop {

// The signer of the blocks: the seal library signs and verifies; slots 6
// and 7 answer from the seal item of the block's serial; why the last
// signing on a key made no signature (a PDF's is made at the save). Keeps
// its address (the blocks hold it).
struct LocalSigner {
    LocalSigner();
    LocalSigner(const LocalSigner &) = delete;
    LocalSigner &operator=(const LocalSigner &) = delete;

    // The seal item of a key serial, or null.
    std::function<const KeySealInfo *(std::string_view serial)> findSeal;
    std::optional<SealFailure> failure = std::nullopt;
    SealFailureDetail failureDetail;
    qel::signing::SigningAdapter adapter;
};

// A block that signs on the key serial (no PIN: the seal library holds it),
// usage "All_File". The signer must outlive the save that makes a PDF
// signature.
signer_params LocalSignerParams(LocalSigner &signer, std::string_view serial);

// The largest seal picture a stored OFD signature may carry.
inline constexpr int kOfdSealPictureCapacity = 262144;

// The viewer's OFD seal-image callback: the seal picture of the signature
// value (checked without its issuer); seal_type 0 for an OFD package, 1 for
// image bytes; *seal is malloc'd for the viewer to free. -1 and nothing
// handed out when the signature has no readable seal or its picture is over
// the capacity; 0 without the three out pointers.
int OnOFDGetSignatureImageLocal(fz_context *ctx, const unsigned char *value, int length, int *seal_type,
                                unsigned char **seal, int *seal_length);

} // namespace qel::desktop

#endif
