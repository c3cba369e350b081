// What the certificate dialog shows of a seal's certificate, and the
// seal-registry query it offers.
#ifndef QEL_DESKTOP_CERTIFICATE_DETAILS_H
#define QEL_DESKTOP_CERTIFICATE_DETAILS_H

#include "KeySealInfo.h"
#include "seal/records/CertInfo.h"

#include <string>
#include <string_view>

namespace qel::desktop {

// The seal-pane command's algorithm identifier (SM2 with SM3).
inline constexpr char kSm2Sm3Algorithm[] = "1.2.156.10197.1.501";

// Each byte as two upper-case hexadecimal digits, separated by blanks.
std::string HexDump(const unsigned char *bytes, size_t count);

// "基于SM2算法和SM3算法(1.2.156.10197.1.501)", "SHA-1 RSA(1.2.840.113549.1.1.5)",
// or the identifier itself.
std::string AlgorithmLabel(std::string_view algorithm);

// The names of the key-usage bits the record holds that are set, first bit
// first, joined by commas, then the first key-usage byte as "(%X)"; empty
// when the certificate has no key usage.
std::string KeyUsageNames(const CertInfo &record);

// The organisation code: the 18 characters after the first "o=" of the
// subject (fewer where the subject ends first); empty without "o=".
std::string OrganisationCode(std::string_view subject);

// The holder of a seal signature's certificate: what follows the
// organisation code in the subject's "o=" part, up to the next comma.
std::string SealHolderName(std::string_view subject);

// The holder of a PKCS#7 signer's certificate: the text after "CN=", up to
// "/UID" when the rest holds it, else up to the next comma.
std::string Pkcs7HolderName(std::string_view subject);

// The certificate serial number as the dialog shows it: the record's, or
// when the record has none, the serial number read from its certificate.
std::string CertificateSerial(const KeySealInfo &seal);

// The status of a query that was not sent: no registry is configured.
inline constexpr int kFilingNotConfigured = -1;

// The registry's answer on a seal, as the query returns it.
struct FilingAnswer {
    int status = 0; // 200, or -101, -102, -404 for failures; kFilingNotConfigured
    bool found = false;
    int valid = 0;
    std::string message;
};

// Asks the online seal registry (AVO_Do) about the seal of an organisation.
FilingAnswer QuerySealFiling(const std::string &organisation_code, const std::string &seal_name);

// The two lines the dialog shows for an answer.
std::string FilingStatusText(const FilingAnswer &answer);

} // namespace qel::desktop

#endif
