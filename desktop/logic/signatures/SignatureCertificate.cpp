/*
 * Fills the certificate dialog's record from a stored signature. Long signatures go through
 * Cartouche's seal reader and shorter ones through the viewer's PKCS#7 reader. The texts and key
 * bytes are copied into fixed fields, and the holder name is taken from the subject.
 */
#include "SignatureCertificate.h"

#include "standins/cartouche/Cartouche.h"
#include "desktop/logic/seals/CertificateDetails.h"
#include "SignatureCheck.h"
#include "wire/Utf8Text.h"

#include <algorithm>
#include <cstring>

namespace qel::desktop {

namespace {
// Texts of the records may fill their fields without a terminating zero.
template <size_t N, size_t M>
void CopyText(char (&field)[N], const char (&text)[M])
{
    // strnlen stops at M, so a text that fills its whole array is still read in full and never
    // past its end.
    wire::copy_to_field(field, std::string_view(text, strnlen(text, M)));
}

template <size_t N>
int CopyBytes(unsigned char (&field)[N], const unsigned char *bytes, int length)
{
    // A negative length copies nothing and a longer one is cut to the field, so the stored count
    // matches what was copied.
    const int count = std::clamp(length, 0, static_cast<int>(N));
    std::memcpy(field, bytes, static_cast<size_t>(count));
    return count;
}
} // namespace

std::optional<SignatureCertificate> ReadSignatureCertificate(const std::vector<unsigned char> &signature)
{
    const int length = static_cast<int>(signature.size());
    if (length == 0)
        return std::nullopt;
    SignatureCertificate out;
    KeySealInfo &seal = out.seal;
    if (length >= kSealSignatureLength) {
        CertInfo cert{};
        if (!GetCertFromSignature(signature.data(), length, &cert))
            return std::nullopt;
        CopyText(seal.begintime, cert.notBefore);
        CopyText(seal.endtime, cert.notAfter);
        CopyText(seal.subject, cert.subject);
        CopyText(seal.algorithm, cert.signatureAlgorithm);
        seal.certLen = CopyBytes(seal.cert, cert.certificate, cert.certificateLength);
        seal.pkLen = CopyBytes(seal.pk, cert.publicKey, cert.publicKeyLength);
        out.holder = SealHolderName(wire::field_text(seal.subject));
        return out;
    }
    // Only the seal path copies the certificate bytes; here cert and certLen stay as the record
    // was built.
    pkcs7_cert_info cert{};
    if (VelinDllGetCertFromSignature(nullptr, "SHA1", signature.data(), length, &cert) == 0)
        return std::nullopt;
    CopyText(seal.begintime, cert.not_before);
    CopyText(seal.endtime, cert.not_after);
    CopyText(seal.subject, cert.subject);
    CopyText(seal.algorithm, cert.sig_alg);
    seal.pkLen = CopyBytes(seal.pk, cert.public_key, cert.public_key_length);
    out.holder = Pkcs7HolderName(wire::field_text(seal.subject));
    return out;
}

} // namespace qel::desktop
