#include "GatewaySigning.h"

#include "wire/Base64.h"
#include "standins/cartouche/Cartouche.h"
#include "GatewaySealKeys.h"
#include "desktop/logic/app/Utf8Text.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qel::desktop {

namespace {
constexpr char kUsage[] = "All_File";
constexpr int kProbeDigestLength = 32;

template <size_t N>
void CopyText(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Hands a copy of bytes to the core (malloc'd; the core frees it); with a
// null out only the length. Nothing is allocated for no bytes.
void GiveBytes(const unsigned char *bytes, size_t length, unsigned char **out, int *out_length)
{
    if (out && length > 0) {
        *out = static_cast<unsigned char *>(std::malloc(length));
        if (!*out)
            return;
        std::memcpy(*out, bytes, length);
    }
    if (out_length)
        *out_length = static_cast<int>(length);
}

// A text with its terminating zero; the length given back leaves the zero out.
void GiveText(std::string_view text, char **out, int *out_length)
{
    if (out) {
        *out = static_cast<char *>(std::malloc(text.size() + 1));
        if (!*out)
            return;
        std::memcpy(*out, text.data(), text.size());
        (*out)[text.size()] = 0;
    }
    if (out_length)
        *out_length = static_cast<int>(text.size());
}

std::string Base64Of(const unsigned char *bytes, int length)
{
    return bytes && length > 0 ? qel::wire::base64_encode(bytes, static_cast<size_t>(length)) : std::string();
}

// failure (when given) learns why no signature came.
int SignOnHash(GatewayChannel *channel, const void *issuer, const char *serial, const char *pin,
               const unsigned char *digest, int digest_length, unsigned char **signature, int *signature_length,
               GatewaySigner *failure = nullptr)
{
    if (!channel)
        return 0;
    const unsigned char zeros[kProbeDigestLength] = {};
    if (!digest || digest_length <= 0) {
        digest = zeros;
        digest_length = kProbeDigestLength;
    }
    qel::wire::WipedJson request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(issuer).c_str());
    cJSON_AddStringToObject(request.get(), "sn", serial ? serial : "");
    cJSON_AddStringToObject(request.get(), "pin", pin ? pin : "");
    cJSON_AddStringToObject(request.get(), "hash", Base64Of(digest, digest_length).c_str());
    cJSON_AddStringToObject(request.get(), "req", "ws_SignOnHash");
    qel::wire::Json reply = channel->Request(*request, kHashTimeoutMs);
    const cJSON *text = cJSON_GetObjectItemCaseSensitive(reply.get(), "signature");
    const auto code = qel::wire::get_int(reply.get(), "code");
    const auto announced = qel::wire::get_int(reply.get(), "signatureLen");
    if (failure) {
        failure->failure.reset();
        if (!code || *code == 0)
            failure->failure = SealFailureOfReply(*channel, reply.get(), failure->failureCode);
    }
    if (!cJSON_IsString(text) || !code || !announced)
        return 0;
    // The length handed back is what was decoded: the core reads that many
    // bytes of the buffer.
    const auto decoded = qel::wire::base64_decode(text->valuestring);
    if (!decoded || decoded->size() != static_cast<size_t>(*announced))
        return 0;
    GiveBytes(decoded->data(), decoded->size(), signature, signature_length);
    return *code;
}

int VerifyOnHash(GatewayChannel *channel, const void *issuer, const unsigned char *digest, int digest_length,
                 const unsigned char *signature, int signature_length)
{
    return channel ? VerifyOnGateway(*channel, issuer, digest, digest_length, signature, signature_length).value_or(0)
                   : 0;
}

std::optional<CertInfo> CertOf(const unsigned char *signature, int length)
{
    CertInfo record{};
    if (!GetCertFromSignature(signature, length, &record))
        return std::nullopt;
    return record;
}

const KeySealInfo *ListedSeal(void *user, const char *serial)
{
    if (!user || !serial)
        return nullptr;
    const SealListItem *item = static_cast<GatewaySigner *>(user)->seals.FindBySerial(serial);
    return item ? &item->info : nullptr;
}

int GiveKey(const KeySealInfo &seal, unsigned char **key, int *key_length)
{
    const size_t length = std::min<size_t>(seal.pkLen > 0 ? static_cast<size_t>(seal.pkLen) : 0, sizeof seal.pk);
    GiveBytes(seal.pk, length, key, key_length);
    return length > 0;
}
// A block over user with the key serial, the PIN, the usage and the
// callbacks of its set; the readers of stored signatures are shared.
signer_params Params(void *user, std::string_view serial, std::string_view pin, decltype(signer_params::sign_digest) sign,
                     decltype(signer_params::verify_digest) verify, decltype(signer_params::signer_key) key,
                     decltype(signer_params::signer_subject) subject)
{
    signer_params params{};
    params.user_data = user;
    CopyText(params.key_serial, serial);
    CopyText(params.pin, pin);
    CopyText(params.usage, kUsage);
    params.check_certificate = CbHasCertInSignature;
    params.sign_digest = sign;
    params.verify_digest = verify;
    params.key_from_signature = CbSignerKeyFromSignature;
    params.subject_from_signature = CbSignerNameFromSignature;
    params.signer_key = key;
    params.signer_subject = subject;
    return params;
}
} // namespace

std::optional<int> VerifyOnGateway(GatewayChannel &channel, const void *issuer, const unsigned char *digest,
                                   int digest_length, const unsigned char *signature, int signature_length)
{
    qel::wire::Json request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(issuer).c_str());
    cJSON_AddStringToObject(request.get(), "signature", Base64Of(signature, signature_length).c_str());
    cJSON_AddStringToObject(request.get(), "hash", Base64Of(digest, digest_length).c_str());
    cJSON_AddStringToObject(request.get(), "req", "ws_VerifyOnHash");
    qel::wire::Json reply = channel.Request(*request, kHashTimeoutMs);
    const auto code = qel::wire::get_int(reply.get(), "code");
    const auto verify = qel::wire::get_int(reply.get(), "verify");
    if (!code || *code == 0 || !verify)
        return std::nullopt;
    return *verify;
}

BatchSigner::~BatchSigner()
{
    OPENSSL_cleanse(pin, sizeof pin);
}

signer_params GatewaySignerParams(GatewaySigner &signer, std::string_view serial, std::string_view pin)
{
    return Params(&signer, serial, pin, CbSignOnHash, CbVerifyOnHash, CbSigningKey, CbSigningName);
}

signer_params BatchSignerParams(BatchSigner &record)
{
    return Params(&record, FieldText(record.serial), FieldText(record.pin), CbSignOnHashBatch, CbVerifyOnHashBatch,
                  CbSigningKeyBatch, CbSigningNameBatch);
}

int CbHasCertInSignature(void *, const unsigned char *signature, int length)
{
    return CertOf(signature, length) ? 1 : 0;
}

int CbSignOnHash(void *user, const char *serial, const char *pin, const unsigned char *digest, int digest_length,
                 const char *, unsigned char **signature, int *signature_length)
{
    auto *signer = static_cast<GatewaySigner *>(user);
    if (!signer)
        return 0;
    const int code =
        SignOnHash(&signer->channel, user, serial, pin, digest, digest_length, signature, signature_length, signer);
    if (!digest || digest_length <= 0)
        signer->probeAnswered = code != 0;
    return code;
}

int CbSignOnHashBatch(void *user, const char *, const char *, const unsigned char *digest, int digest_length,
                      const char *, unsigned char **signature, int *signature_length)
{
    auto *record = static_cast<BatchSigner *>(user);
    if (!record)
        return 0;
    const std::string serial(FieldText(record->serial)), pin(FieldText(record->pin));
    return SignOnHash(record->channel, user, serial.c_str(), pin.c_str(), digest, digest_length, signature,
                      signature_length);
}

int CbVerifyOnHash(void *user, const char *, const unsigned char *digest, int digest_length,
                   const unsigned char *signature, int signature_length)
{
    auto *signer = static_cast<GatewaySigner *>(user);
    return VerifyOnHash(signer ? &signer->channel : nullptr, user, digest, digest_length, signature,
                        signature_length);
}

int CbVerifyOnHashBatch(void *user, const char *, const unsigned char *digest, int digest_length,
                        const unsigned char *signature, int signature_length)
{
    auto *record = static_cast<BatchSigner *>(user);
    return VerifyOnHash(record ? record->channel : nullptr, user, digest, digest_length, signature,
                        signature_length);
}

int CbSignerKeyFromSignature(void *, const unsigned char *signature, int length, unsigned char **key,
                             int *key_length)
{
    const auto cert = CertOf(signature, length);
    if (!cert)
        return 0;
    const size_t size = std::min<size_t>(cert->publicKeyLength > 0 ? static_cast<size_t>(cert->publicKeyLength) : 0,
                                         sizeof cert->publicKey);
    GiveBytes(cert->publicKey, size, key, key_length);
    return 1;
}

int CbSignerNameFromSignature(void *, const unsigned char *signature, int length, char **subject,
                              int *subject_length)
{
    const auto cert = CertOf(signature, length);
    if (!cert)
        return 0;
    GiveText(FieldText(cert->subject), subject, subject_length);
    return 1;
}

// A seal no longer listed is on a key that was pulled: the save that was to
// sign with it says so.
int CbSigningKey(void *user, const char *serial, unsigned char **key, int *key_length)
{
    const KeySealInfo *seal = ListedSeal(user, serial);
    if (!seal) {
        if (user) {
            static_cast<GatewaySigner *>(user)->failure = SealFailure::keyGone;
            static_cast<GatewaySigner *>(user)->failureCode = 0;
        }
        return 0;
    }
    GiveKey(*seal, key, key_length);
    return 1;
}

int CbSigningName(void *user, const char *serial, char **subject, int *subject_length)
{
    const KeySealInfo *seal = ListedSeal(user, serial);
    if (!seal)
        return 0;
    GiveText(FieldText(seal->subject), subject, subject_length);
    return 1;
}

int CbSigningKeyBatch(void *user, const char *, unsigned char **key, int *key_length)
{
    auto *record = static_cast<BatchSigner *>(user);
    return record ? GiveKey(record->seal, key, key_length) : 0;
}

int CbSigningNameBatch(void *user, const char *, char **subject, int *subject_length)
{
    auto *record = static_cast<BatchSigner *>(user);
    if (!record)
        return 0;
    GiveText(FieldText(record->seal.subject), subject, subject_length);
    return 1;
}

} // namespace qel::desktop
