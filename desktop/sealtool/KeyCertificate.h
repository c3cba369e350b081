// What the seal tool reads from the certificate record the seal library
// reports for a plugged key.
#ifndef QEL_DESKTOP_KEY_CERTIFICATE_H
#define QEL_DESKTOP_KEY_CERTIFICATE_H

#include "desktop/logic/seals/KeySealInfo.h"
#include "desktop/logic/signatures/SignatureCertificate.h"
#include "seal/records/CertInfo.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace qel::desktop {

// The key's serial number from the record's first bytes.
std::string KeySerialOf(const CertInfo &record);

enum class KeyValidity {
    valid,
    outside, // now is before the start or after the end
    invalid, // a validity text is missing or is no time
};

// The validity times compared with now as instants.
KeyValidity CheckKeyValidity(const CertInfo &record, std::time_t now);

// The seal item's copy of the key's certificate: serial numbers, algorithm,
// validity texts, subject, public key and the certificate itself.
KeySealInfo SealRecordOf(const CertInfo &record);

// The certificate of a stored seal signature that the seal library checked,
// with the seal's name as its holder; nothing for a signature shorter than a
// seal signature or one whose certificate does not pass.
std::optional<SignatureCertificate> ReadCheckedSealCertificate(const std::vector<unsigned char> &signature);

} // namespace qel::desktop

#endif
