/*
 * Provides the batch tests with one software key and its seal in three forms. The first is
 * signer_params blocks whose callbacks sign and verify digests through the tessra interface. The
 * second is a request function that answers the gateway's sign and verify commands. The third is a
 * seal list entry like the one that unlocking over the gateway produces. The constructor
 * provisions the key in the test kit, starts the tessra context and records the key's certificate
 * in record_, which the signing callbacks later read through user_data; the destructor ends that
 * context.
 */
#include "SoftKeySeals.h"

#include "wire/Base64.h"
#include "seal/interface/Tessra2.h"
#include "wire/Utf8Text.h"
#include "seal/interface/CallerIdentifier.h"
#include "tests/support/pdf_fixture.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qel::desktop::test {

namespace {

// SM3 digests are 32 bytes. Request rejects hashes of other lengths, and SignDigest always hands
// on 32 bytes.
constexpr int kDigestLength = 32;
// The DER form of one signature may be a few bytes longer than another's.
constexpr int kProbeSlack = 8;

unsigned char *Copy(const void *bytes, size_t length)
{
    // At least one byte is asked for, so an empty copy still gets its own block.
    auto *out = static_cast<unsigned char *>(std::malloc(length ? length : 1));
    std::memcpy(out, bytes, length);
    return out;
}

class SoftBlock : public BatchBlock {
public:
    explicit SoftBlock(signer_params params) : params_(params) {}
    // The PIN copied into the params is zeroed when the block goes.
    ~SoftBlock() override { std::memset(params_.pin, 0, sizeof params_.pin); }
    signer_params &Params() override { return params_; }

private:
    signer_params params_;
};

SoftKeySeals &Self(void *user)
{
    return *static_cast<SoftKeySeals *>(user);
}

bool CertOf(const unsigned char *signature, int length, CertInfo &record)
{
    // The record is cleared first, so a failed read leaves no fields behind; the result is true
    // only when the call returns 1.
    record = {};
    return GetCertFromSignatureWithoutVerify(reinterpret_cast<const char *>(signature), length, 1, &record) == 1;
}

int SignDigest(void *, const char *serial, const char *, const unsigned char *digest, int, const char *usage,
               unsigned char **signature, int *length)
{
    // Without a digest, a zero digest is signed, so a probe still learns a real signature length.
    const unsigned char zero[kDigestLength] = {};
    char *out = nullptr;
    int made = 0;
    if (GetSignatureFromHash(0, 0, nullptr, digest ? digest : zero, kDigestLength, usage, &out, &made, serial) != 1)
        return 0;
    *length = made + (signature ? 0 : kProbeSlack);
    // With no output buffer the caller only wants the size. kProbeSlack is added so that a later
    // signature, whose DER may be a few bytes longer, still fits: a 72-byte signature is reported
    // as 80.
    if (signature)
        *signature = Copy(out, static_cast<size_t>(made));
    return 1;
}

int VerifyDigest(void *, const char *, const unsigned char *digest, int digest_length, const unsigned char *signature,
                 int length)
{
    return VerifySignFromHash(reinterpret_cast<const char *>(signature), length, digest, digest_length, 1) == 1;
}

int CheckCertificate(void *, const unsigned char *signature, int length)
{
    CertInfo cert = {};
    SealInfo seal = {};
    return VerifyCertInSignature(reinterpret_cast<const char *>(signature), length, 1, &cert, &seal) == 1;
}

int KeyFromSignature(void *, const unsigned char *signature, int length, unsigned char **key, int *key_length)
{
    CertInfo cert;
    // A public key is handed out only when it has exactly the SM2 length.
    if (!CertOf(signature, length, cert) || cert.publicKeyLength != SM2_PUBLIC_KEY_LENGTH)
        return 0;
    *key = Copy(cert.publicKey, SM2_PUBLIC_KEY_LENGTH);
    *key_length = SM2_PUBLIC_KEY_LENGTH;
    return 1;
}

int SubjectFromSignature(void *, const unsigned char *signature, int length, char **subject, int *subject_length)
{
    CertInfo cert;
    if (!CertOf(signature, length, cert))
        return 0;
    // strnlen bounds the read by the field size, because the subject field need not end in a
    // terminator; the copy is given one.
    const size_t n = strnlen(cert.subject, sizeof cert.subject);
    *subject = reinterpret_cast<char *>(Copy(cert.subject, n + 1));
    (*subject)[n] = '\0';
    *subject_length = static_cast<int>(n);
    return 1;
}

} // namespace

SoftKeySeals::SoftKeySeals()
{
    // The seal uses the kit's default spec, with this name and a square size of kSealMm.
    kit::SealSpec seal = world_.DefaultSealSpec();
    seal.name = kSealName;
    seal.width = {static_cast<unsigned char>(kSealMm)};
    seal.height = {static_cast<unsigned char>(kSealMm)};
    kit::KeySetup setup;
    setup.serial = kSerial;
    setup.seal = world_.Seal(seal);
    store_.Provision(world_, setup);
    picture_ = world_.dir.path() / "seal.png";
    qel::test::write_png(picture_.string(), 120, 120, {220, 30, 30}, 200);
    // The tessra callback copies the certificate info of event 1 into record_. After
    // SetKeyPassword, a public key of any length other than SM2's makes the constructor throw.
    if (InitTessraCtx(
            [](CertInfo *info, int event, void *user) {
                if (event == 1)
                    static_cast<SoftKeySeals *>(user)->record_ = *info;
            },
            seal::DEFAULT_CALLER_ID, this) != 1 ||
        SetKeyPassword(kit::kKeyPin, kSerial) != 1 || record_.publicKeyLength != SM2_PUBLIC_KEY_LENGTH)
        throw std::runtime_error("the software key is not ready");

    // The seal as unlocking it over the gateway lists it.
    auto item = std::make_shared<SealListItem>();
    // The entry carries the serial, the PIN and the seal name, along with the subject and public
    // key read from the recorded certificate. It goes to the front of list_.
    item->displayName = kSealName;
    item->picturePath = picture_;
    qel::wire::copy_to_field(item->info.sn, kSerial);
    item->info.pin.assign(kit::kKeyPin);
    qel::wire::copy_to_field(item->info.sealName, kSealName);
    qel::wire::copy_to_field(item->info.subject, qel::wire::field_text(record_.subject));
    std::memcpy(item->info.pk, record_.publicKey, SM2_PUBLIC_KEY_LENGTH);
    item->info.pkLen = SM2_PUBLIC_KEY_LENGTH;
    list_.InsertFront(std::move(item));
}

qel::wire::Json SoftKeySeals::Request(const cJSON &request, int)
{
    // With gatewayDown set, every request goes unanswered, as if the gateway were gone.
    if (gatewayDown)
        return nullptr;
    const std::string req = qel::wire::get_text(&request, "req");
    const auto hash = qel::wire::base64_decode(qel::wire::get_text(&request, "hash"));
    qel::wire::Json reply(cJSON_CreateObject());
    if (req == "ws_SignOnHash" && hash && hash->size() == kDigestLength) {
        char *out = nullptr;
        int length = 0;
        // An all-zero hash is a size probe and is signed even when failDigests is set, so only
        // real digests fail. A wrong PIN or a failed signing gives code 0 and no signature.
        const bool probe = *hash == std::vector<unsigned char>(kDigestLength, 0);
        const bool signed_it = (probe || !failDigests) && qel::wire::get_text(&request, "pin") == kit::kKeyPin &&
                               GetSignatureFromHash(0, 0, nullptr, hash->data(), kDigestLength, "All_File", &out,
                                                    &length, qel::wire::get_text(&request, "sn").c_str()) == 1;
        cJSON_AddNumberToObject(reply.get(), "code", signed_it ? 1 : 0);
        if (signed_it) {
            cJSON_AddStringToObject(reply.get(), "signature",
                                    qel::wire::base64_encode(reinterpret_cast<unsigned char *>(out),
                                                             static_cast<size_t>(length))
                                        .c_str());
            cJSON_AddNumberToObject(reply.get(), "signatureLen", length);
        }
        return reply;
    }
    const auto signature = qel::wire::base64_decode(qel::wire::get_text(&request, "signature"));
    // The reply has code 1 even when the signature does not verify; the result goes in "verify" as
    // 1 or 0.
    if (req == "ws_VerifyOnHash" && hash && signature) {
        const int verified =
            VerifySignFromHash(reinterpret_cast<const char *>(signature->data()), static_cast<int>(signature->size()),
                               hash->data(), static_cast<int>(hash->size()), 1);
        cJSON_AddNumberToObject(reply.get(), "code", 1);
        cJSON_AddNumberToObject(reply.get(), "verify", verified == 1 ? 1 : 0);
        return reply;
    }
    // Any other command gets no reply, and so does a sign or verify request whose fields do not
    // decode.
    return nullptr;
}

SoftKeySeals::~SoftKeySeals()
{
    // Ends the tessra context opened by the constructor.
    DeInitTessraCtx();
}

std::unique_ptr<BatchBlock> SoftKeySeals::SigningBlock()
{
    signer_params params = {};
    // user_data lets the captureless callbacks reach this object through Self.
    params.user_data = this;
    std::snprintf(params.key_serial, sizeof params.key_serial, "%s", kSerial);
    std::snprintf(params.pin, sizeof params.pin, "%s", kit::kKeyPin);
    std::snprintf(params.usage, sizeof params.usage, "All_File");
    params.sign_digest = SignDigest;
    // The key and subject come from the certificate recorded at construction. The subject is
    // copied with its terminator, while the length it reports leaves the terminator out.
    params.signer_key = [](void *user, const char *, unsigned char **key, int *length) {
        *key = Copy(Self(user).record_.publicKey, SM2_PUBLIC_KEY_LENGTH);
        *length = SM2_PUBLIC_KEY_LENGTH;
        return 1;
    };
    params.signer_subject = [](void *user, const char *, char **subject, int *length) {
        const char *text = Self(user).record_.subject;
        *length = static_cast<int>(std::strlen(text));
        *subject = reinterpret_cast<char *>(Copy(text, static_cast<size_t>(*length) + 1));
        return 1;
    };
    return std::make_unique<SoftBlock>(params);
}

std::unique_ptr<BatchBlock> SoftKeySeals::Verification()
{
    // This block carries no serial or PIN; its callbacks take the key and subject from each
    // signature's own certificate.
    signer_params params = {};
    params.user_data = this;
    std::snprintf(params.usage, sizeof params.usage, "All_File");
    params.check_certificate = CheckCertificate;
    params.verify_digest = VerifyDigest;
    params.key_from_signature = KeyFromSignature;
    params.subject_from_signature = SubjectFromSignature;
    return std::make_unique<SoftBlock>(params);
}

} // namespace qel::desktop::test
