// The view's checks of a seal signature made by the seal library on this
// machine: the digest it was made over (VerifySignFromHash, the check the
// document service makes for its clients) and its certificates against the
// trust roots. Header only: the program links the seal library and
// qel_signing_seal_library.
#ifndef QEL_DESKTOP_SEAL_LIBRARY_CHECKS_H
#define QEL_DESKTOP_SEAL_LIBRARY_CHECKS_H

#include "SignatureCheck.h"
#include "desktop/logic/seals/SealTrust.h"
#include "signing/SealLibrarySigning.h"

#include <algorithm>

namespace qel::desktop {

inline SignatureChecks SealLibraryChecks()
{
    SignatureChecks checks;
    checks.digest = [](const unsigned char *digest, int digest_length, const unsigned char *signature,
                       int signature_length) -> std::optional<bool> {
        return qel::signing::seal_library_verify("", qel::signing::ByteView(digest, size_t(std::max(digest_length, 0))),
                                                 qel::signing::ByteView(signature,
                                                                        size_t(std::max(signature_length, 0))));
    };
    checks.trusted = SealSignatureTrusted;
    return checks;
}

} // namespace qel::desktop

#endif
