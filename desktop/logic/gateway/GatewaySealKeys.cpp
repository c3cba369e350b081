/*
 * Unlocks seals and changes PINs through the document service, and turns a refused reply into a
 * SealFailure. Unlock and ChangePin each build a wiped request, mark it as coming from the PIN
 * dialog, and send it over the channel with a 5,000 ms wait. Unlock keeps, per serial, the tries
 * the service last reported, and TriesLeft returns them; a successful unlock forgets them and a
 * locked key records zero.
 */
#include "GatewaySealKeys.h"

#include <cstdint>

namespace qel::desktop {

namespace {

// The PINs of these requests come from the PIN dialog: a person at this
// machine typed them, so the service may give one to a key down to the
// tries it keeps once the key was plugged in again.
void AddPromptMark(cJSON *request)
{
    cJSON_AddNumberToObject(request, "pinPrompt", 1);
}

} // namespace

SealFailure SealFailureOfReply(const GatewayChannel &channel, const cJSON *reply, SealFailureDetail &detail)
{
    // Cleared first, so no code or tries from an earlier reply remain when this reply lacks them.
    detail = {};
    if (!reply)
        return channel.IsOk() ? SealFailure::noReply : SealFailure::connectionLost;
    const cJSON *error = cJSON_GetObjectItemCaseSensitive(reply, "errCode");
    // The range check keeps the cast to uint32_t defined; a negative or out-of-range errCode
    // leaves code empty.
    if (cJSON_IsNumber(error) && error->valuedouble >= 0 && error->valuedouble <= UINT32_MAX)
        detail.code = static_cast<uint32_t>(error->valuedouble);
    const auto tries = qel::wire::get_int(reply, "retries");
    if (tries && *tries >= 0)
        detail.triesLeft = *tries;
    const auto wait = qel::wire::get_int(reply, "pinWait");
    // The checks run in order: a PIN pause wins over the three flags below. Only when none is set
    // does the seal library's code decide; for example, errCode 5 with retries 2 goes to
    // SealFailureOf(5, 2).
    if (wait && *wait > 0) {
        detail.waitSeconds = *wait;
        return SealFailure::pinPaused;
    }
    if (qel::wire::get_int(reply, "pinGuardDown").value_or(0) == 1)
        return SealFailure::pinGuardDown;
    if (qel::wire::get_int(reply, "pinPromptOnly").value_or(0) == 1)
        return SealFailure::pinPromptOnly;
    if (qel::wire::get_int(reply, "pinHeld").value_or(0) == 1)
        return SealFailure::pinHeld;
    return SealFailureOf(detail.code, detail.triesLeft);
}

UnlockOutcome GatewaySealKeys::Unlock(const std::string &serial, const std::string &pin)
{
    qel::wire::WipedJson request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(this).c_str());
    cJSON_AddStringToObject(request.get(), "sn", serial.c_str());
    cJSON_AddStringToObject(request.get(), "pin", pin.c_str());
    AddPromptMark(request.get());
    cJSON_AddStringToObject(request.get(), "req", "ws_GetUKey");
    qel::wire::Json reply = channel_.Request(*request, kTimeoutMs);
    UnlockOutcome outcome;
    outcome.seal = ReadUnlockReply(reply.get(), serial, pin);
    if (!outcome.seal)
        outcome.failure = SealFailureOfReply(channel_, reply.get(), outcome.detail);
    // A success forgets the count, so TriesLeft gives nothing. A pinLocked refusal records 0 even
    // without "retries". Any other refusal keeps the earlier count unless the reply gave a new
    // one.
    if (outcome.seal)
        triesTold_.erase(serial);
    else if (outcome.failure == SealFailure::pinLocked)
        triesTold_[serial] = 0;
    else if (outcome.detail.triesLeft)
        triesTold_[serial] = *outcome.detail.triesLeft;
    return outcome;
}

std::optional<int> GatewaySealKeys::TriesLeft(const std::string &serial)
{
    const auto told = triesTold_.find(serial);
    return told == triesTold_.end() ? std::nullopt : std::optional<int>(told->second);
}

bool GatewaySealKeys::ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin)
{
    qel::wire::WipedJson request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(this).c_str());
    cJSON_AddStringToObject(request.get(), "sn", serial.c_str());
    cJSON_AddStringToObject(request.get(), "pin", old_pin.c_str());
    cJSON_AddStringToObject(request.get(), "NewPin", new_pin.c_str());
    cJSON_AddStringToObject(request.get(), "NewPinTwice", new_pin.c_str());
    AddPromptMark(request.get());
    cJSON_AddStringToObject(request.get(), "req", "ws_SetPin");
    qel::wire::Json reply = channel_.Request(*request, kTimeoutMs);
    const cJSON *code = cJSON_GetObjectItemCaseSensitive(reply.get(), "code");
    // Success needs a numeric "code" other than 0; a missing reply or a missing or non-numeric
    // code gives false.
    return cJSON_IsNumber(code) && code->valuedouble != 0;
}

} // namespace qel::desktop
