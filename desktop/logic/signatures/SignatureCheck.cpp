#include "SignatureCheck.h"

#include "standins/cartouche/Cartouche.h"
#include "SignatureSlot.h"
#include "StoredSignature.h"
#include "wire/Utf8Text.h"
#include "wire/SignerName.h"

#include <string>
#include <vector>

namespace qel::desktop {

namespace {

// A digest that does not match means the signed bytes changed.
bool CheckPkcs7(viewer_session *viewer, const char *name, verify_result &result)
{
    if (VelinDllSignVerify(viewer, "SHA1", nullptr, name, &result) != 0)
        return false;
    if (result.digest_result == kResultDigestFailure)
        result.changed = 1;
    return true;
}

// The certificate verdict is the seal library's trust: a seal signature
// whose seal and signer certificates fail it stays judged by its digest
// alone, so an unknown issuer never shows as a changed document.
bool CheckSealSignature(viewer_session *viewer, const char *name, const std::vector<unsigned char> &bytes,
                        const SignatureChecks &checks, verify_result &result)
{
    const int length = static_cast<int>(bytes.size());
    CertInfo cert{};
    if (!GetCertFromSignature(bytes.data(), length, &cert))
        return false;
    wire::copy_to_field(result.cn, wire::signer_name(wire::field_text(cert.subject)));
    // The seal's own signing time, as every front end shows it; the time
    // the document stores beside it stays for a seal without one.
    CartoucheSignInfo signed_info{};
    if (GetSigInfoFromSignature(bytes.data(), length, &signed_info) && signed_info.time[0])
        wire::copy_to_field(result.m, signed_info.time);
    if (cert.certificateLength == 0)
        result.cert_result = kResultNoCertificate;
    else
        result.cert_result = checks.trusted && checks.trusted(bytes.data(), length) ? kResultOkay : kResultNotTrusted;
    result.changed = VelinDllGetSignatureContentStat(viewer, name) != 0 ? 1 : 0;

    // The digest with the Z value of the signer's key first, then without.
    // The judge's answer includes the certificates' trust: when it refuses
    // both, whether the signature was made over either is asked without it.
    struct Digest {
        unsigned char bytes[40] = {};
        int length = 0;
    } digests[2];
    int asked = 0;
    for (const int useZ : {1, 0}) {
        Digest &digest = digests[asked];
        if (VelinDllGetHashData(viewer, name, cert.publicKey, cert.publicKeyLength, digest.bytes, &digest.length,
                                useZ) != 0)
            continue;
        ++asked;
        const std::optional<bool> valid =
            checks.digest ? checks.digest(digest.bytes, digest.length, bytes.data(), length) : std::nullopt;
        if (!valid)
            return false;
        if (*valid) {
            result.digest_result = kResultOkay;
            return true;
        }
    }
    for (int k = 0; k < asked; ++k) {
        if (VerifySignatureOverDigest(bytes.data(), length, digests[k].bytes, digests[k].length)) {
            result.digest_result = kResultOkay;
            // Trusted seal, refused signature: the signer's own certificate failed.
            if (result.cert_result == kResultOkay)
                result.cert_result = kResultNoCertificate;
            return true;
        }
    }
    // Answered, and made over neither digest: what was signed has changed.
    result.digest_result = kResultDigestFailure;
    result.changed = 1;
    return true;
}

} // namespace

std::vector<unsigned char> ReadSignatureBytes(viewer_session *viewer, const char *name, verify_result *texts)
{
    // PDF answers 0, OFD the size.
    return StoredSignature([&](unsigned char *buffer, int *length) {
        return VelinDllGetSignatureData(viewer, name, buffer, length, buffer ? texts : nullptr) >= 0;
    });
}

CheckOutcome CheckSignature(viewer_session *viewer, sign_info &slot, const SignatureChecks &checks)
{
    if (GetSlotWord(slot, SlotWord::notYetSaved) || HasCheckResult(slot))
        return CheckOutcome::skipped;
    SetSlotWord(slot, SlotWord::checked, 1);
    const std::string name(wire::field_text(slot.name));
    const std::vector<unsigned char> bytes = ReadSignatureBytes(viewer, name.c_str(), &slot.verify);
    bool passed = false;
    if (!bytes.empty())
        passed = bytes.size() < kSealSignatureLength
                     ? CheckPkcs7(viewer, name.c_str(), slot.verify)
                     : CheckSealSignature(viewer, name.c_str(), bytes, checks, slot.verify);
    if (passed) {
        SetSlotWord(slot, SlotWord::verified, 1);
        return CheckOutcome::passed;
    }
    SetSlotWord(slot, SlotWord::checked, 0);
    SetSlotWord(slot, SlotWord::verified, 0);
    slot.verify.changed = 1;
    return CheckOutcome::failed;
}

bool HasCheckResult(const sign_info &slot)
{
    return GetSlotWord(slot, SlotWord::checked) && GetSlotWord(slot, SlotWord::verified);
}

SignatureMark MarkOf(const verify_result &result)
{
    if (result.digest_result != kResultOkay)
        return SignatureMark::invalid;
    if (result.cert_result == kResultNotTrusted || result.cert_result == kResultSelfSigned)
        return SignatureMark::issuerUnknown;
    if (result.cert_result != kResultOkay)
        return SignatureMark::invalid;
    return result.changed ? SignatureMark::changed : SignatureMark::good;
}

} // namespace qel::desktop
