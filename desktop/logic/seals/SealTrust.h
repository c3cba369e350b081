// The seal library's judgement of the certificates inside a seal signature:
// the seal maker's chain up to the trust roots ("ca" beside the program),
// the seal's validity and the signer's certificate in the seal's list.
// Header only: the program links the seal library (libTessra2.so), tests its
// static build, whose trust folder the seal test kit sets.
#ifndef QEL_DESKTOP_SEAL_TRUST_H
#define QEL_DESKTOP_SEAL_TRUST_H

#include "seal/interface/Tessra2.h"

namespace qel::desktop {

inline bool SealSignatureTrusted(const unsigned char *signature, int length)
{
    CertInfo record{};
    return VerifyCertInSignature(reinterpret_cast<const char *>(signature), length, 1, &record, nullptr) == 1;
}

} // namespace qel::desktop

#endif
