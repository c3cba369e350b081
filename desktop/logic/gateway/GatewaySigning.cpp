/*
 * Lets the document core sign and verify through the document service. Each signer fills a
 * SigningAdapter whose sign callback sends "ws_SignOnHash" and whose verify callback sends
 * "ws_VerifyOnHash", and whose key answers come from a seal. GatewaySigner finds the seal and its
 * PIN in the seal list by serial and records why a signature failed. BatchSigner takes the serial,
 * PIN, channel and seal from its own fields. Both capture this in their callbacks, which ties each
 * adapter to its signer's address.
 */
#include "GatewaySigning.h"

#include "wire/Base64.h"
#include "GatewaySealKeys.h"
#include "wire/Utf8Text.h"
#include "desktop/logic/seals/SealSigner.h"

#include <optional>
#include <string>

namespace qel::desktop {

namespace {

using qel::signing::ByteView;
using qel::signing::Bytes;
using qel::signing::SignRequest;

std::string Base64Of(ByteView bytes)
{
    // An empty span gives an empty string without calling the encoder.
    return bytes.empty() ? std::string() : qel::wire::base64_encode(bytes.data(), bytes.size());
}

// "ws_SignOnHash" for the request; the decoded signature, whose length must
// be the reply's "signatureLen". failure (when given) learns why none came.
std::optional<Bytes> SignOnGateway(GatewayChannel *channel, const void *issuer, const SignRequest &request,
                                   GatewaySigner *failure = nullptr)
{
    // A batch signer whose channel is not set gets no signature.
    if (!channel)
        return std::nullopt;
    const std::string serial(request.serial);
    // Copied into owned strings because the cJSON calls need terminated text, which a view need
    // not supply.
    const qel::wire::Secret pin(request.pin);
    qel::wire::WipedJson message(cJSON_CreateObject());
    cJSON_AddStringToObject(message.get(), "ctx", qel::wire::context_text(issuer).c_str());
    cJSON_AddStringToObject(message.get(), "sn", serial.c_str());
    cJSON_AddStringToObject(message.get(), "pin", pin.c_str());
    cJSON_AddStringToObject(message.get(), "hash", Base64Of(request.digest).c_str());
    cJSON_AddStringToObject(message.get(), "req", "ws_SignOnHash");
    qel::wire::Json reply = channel->Request(*message, kHashTimeoutMs);
    const cJSON *text = cJSON_GetObjectItemCaseSensitive(reply.get(), "signature");
    const auto code = qel::wire::get_int(reply.get(), "code");
    const auto announced = qel::wire::get_int(reply.get(), "signatureLen");
    // The failure is reset on every call and set only when "code" is missing or 0. A nonzero code
    // with a bad signature leaves no failure.
    if (failure) {
        failure->failure.reset();
        if (!code || *code == 0)
            failure->failure = SealFailureOfReply(*channel, reply.get(), failure->failureDetail);
    }
    // A signature needs a string "signature", a nonzero "code" and a "signatureLen" equal to the
    // decoded size; for example, signatureLen 256 with 255 decoded bytes gives nothing.
    if (!cJSON_IsString(text) || !code || *code == 0 || !announced)
        return std::nullopt;
    auto decoded = qel::wire::base64_decode(text->valuestring);
    if (!decoded || decoded->size() != static_cast<size_t>(*announced))
        return std::nullopt;
    return std::move(*decoded);
}

// A PIN that does not fit the block leaves it without one: the service then
// refuses before the key is asked.
signer_params Block(qel::signing::SigningAdapter &adapter, std::string_view serial, std::string_view pin)
{
    signer_params params = qel::signing::signer_params_for(adapter, serial);
    qel::signing::set_signer_pin(params, pin);
    return params;
}

bool VerifyOn(GatewayChannel *channel, const void *issuer, ByteView digest, ByteView signature)
{
    // No channel, no reply, a service that could not check, or a "verify" of 0 all count as not
    // verified; any nonzero "verify" is success.
    return channel && VerifyOnGateway(*channel, issuer, digest.data(), static_cast<int>(digest.size()),
                                      signature.data(), static_cast<int>(signature.size()))
                              .value_or(0) != 0;
}

} // namespace

std::optional<int> VerifyOnGateway(GatewayChannel &channel, const void *issuer, const unsigned char *digest,
                                   int digest_length, const unsigned char *signature, int signature_length)
{
    qel::wire::Json request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(issuer).c_str());
    // A null pointer or a non-positive length is sent as an empty text instead of being read.
    cJSON_AddStringToObject(request.get(), "signature",
                            Base64Of(ByteView(signature, signature && signature_length > 0 ? signature_length : 0))
                                .c_str());
    cJSON_AddStringToObject(request.get(), "hash",
                            Base64Of(ByteView(digest, digest && digest_length > 0 ? digest_length : 0)).c_str());
    cJSON_AddStringToObject(request.get(), "req", "ws_VerifyOnHash");
    qel::wire::Json reply = channel.Request(*request, kHashTimeoutMs);
    const auto code = qel::wire::get_int(reply.get(), "code");
    const auto verify = qel::wire::get_int(reply.get(), "verify");
    // A missing or zero "code", or no "verify", gives nothing, so a returned 0 means the service
    // checked and rejected.
    if (!code || *code == 0 || !verify)
        return std::nullopt;
    return *verify;
}

GatewaySigner::GatewaySigner(GatewayChannel &channel, const SealList &seals) : channel(channel), seals(seals)
{
    adapter.sign = [this](const SignRequest &request) {
        SignRequest own = request;
        // The listed seal's whole PIN replaces the block's, so a PIN cut to fit the block still
        // signs; an unlisted serial keeps the block's PIN.
        if (const SealListItem *item = this->seals.FindBySerial(request.serial))
            own.pin = item->info.pin.text();
        auto made = SignOnGateway(&this->channel, this, own, this);
        // Only the core's length probe sets probeAnswered; other requests leave it as it was.
        if (request.probe)
            probeAnswered = made.has_value();
        return made;
    };
    adapter.verify = [this](std::string_view, ByteView digest, ByteView signature) {
        return VerifyOn(&this->channel, this, digest, signature);
    };
    // A seal no longer listed is on a key that was pulled, or went with the
    // connection to the service that holds the key: the save that was to
    // sign with it says which.
    AnswerKeysFromSeals(adapter, [this](std::string_view serial) -> const KeySealInfo * {
        const SealListItem *item = this->seals.FindBySerial(serial);
        if (!item) {
            // An unlisted serial is recorded as keyGone while the connection holds, otherwise as
            // connectionLost, with the details cleared.
            failure = this->channel.IsOk() ? SealFailure::keyGone : SealFailure::connectionLost;
            failureDetail = {};
        }
        return item ? &item->info : nullptr;
    });
}

BatchSigner::BatchSigner()
{
    adapter.sign = [this](const SignRequest &request) {
        SignRequest own = request;
        // The record's serial and whole PIN replace those the block carries.
        own.serial = wire::field_text(serial);
        own.pin = pin.text();
        return SignOnGateway(channel, this, own);
    };
    adapter.verify = [this](std::string_view, ByteView digest, ByteView signature) {
        return VerifyOn(channel, this, digest, signature);
    };
    // Every serial the core names is answered with the record's one seal.
    AnswerKeysFromSeals(adapter, [this](std::string_view) { return &seal; });
}

signer_params GatewaySignerParams(GatewaySigner &signer, std::string_view serial, std::string_view pin)
{
    return Block(signer.adapter, serial, pin);
}

signer_params BatchSignerParams(BatchSigner &record)
{
    return Block(record.adapter, wire::field_text(record.serial), record.pin.text());
}

} // namespace qel::desktop
