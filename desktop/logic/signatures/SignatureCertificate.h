// The certificate of a stored signature as the certificate dialog shows it:
// read by Cartouche from a seal signature, by the viewer from a PKCS#7 one.
#ifndef QEL_DESKTOP_SIGNATURE_CERTIFICATE_H
#define QEL_DESKTOP_SIGNATURE_CERTIFICATE_H

#include "desktop/logic/seals/KeySealInfo.h"
#include "seal/records/CertInfo.h"

#include <optional>
#include <string>
#include <vector>

namespace qel::desktop {

struct SignatureCertificate {
    // Validity texts, subject, algorithm, certificate and public key.
    KeySealInfo seal;
    // The organisation of a seal signature's signer; a PKCS#7 signer's name.
    std::string holder;
    // The certificate record, where the dialog shows the issuer and key usage.
    std::optional<CertInfo> record = {};
};

// Nothing when the signature carries no readable certificate.
std::optional<SignatureCertificate> ReadSignatureCertificate(const std::vector<unsigned char> &signature);

} // namespace qel::desktop

#endif
