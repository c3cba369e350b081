/*
 * Turns the seal-key calls into JSON requests on the shared gateway channel, each tagged with this
 * object's address as "ctx" and waiting at most kTimeoutMs for a reply.
 */
#include "GatewaySealKeys.h"

namespace desktop {

std::optional<UnlockedSeal> GatewaySealKeys::Unlock(const std::string &serial, const std::string &pin)
{
    // When WipingJson is destroyed it clears the request's top-level strings, PINs included.
    WipingJson request;
    cJSON_AddStringToObject(request.json.get(), "ctx", ContextText(this).c_str());
    cJSON_AddStringToObject(request.json.get(), "sn", serial.c_str());
    cJSON_AddStringToObject(request.json.get(), "pin", pin.c_str());
    cJSON_AddStringToObject(request.json.get(), "req", "ws_GetUKey");
    JsonPtr reply = channel_.Request(*request.json, kTimeoutMs);
    return ReadUnlockReply(reply.get(), serial, pin);
}

bool GatewaySealKeys::ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin)
{
    WipingJson request;
    cJSON_AddStringToObject(request.json.get(), "ctx", ContextText(this).c_str());
    cJSON_AddStringToObject(request.json.get(), "sn", serial.c_str());
    cJSON_AddStringToObject(request.json.get(), "pin", old_pin.c_str());
    cJSON_AddStringToObject(request.json.get(), "NewPin", new_pin.c_str());
    // NewPinTwice repeats new_pin; checking the repetition is left to callers.
    cJSON_AddStringToObject(request.json.get(), "NewPinTwice", new_pin.c_str());
    cJSON_AddStringToObject(request.json.get(), "req", "ws_SetPin");
    JsonPtr reply = channel_.Request(*request.json, kTimeoutMs);
    const cJSON *code = cJSON_GetObjectItemCaseSensitive(reply.get(), "code");
    // Success requires a numeric, nonzero "code"; no reply, a missing code or a code of 0 all give
    // false.
    return cJSON_IsNumber(code) && code->valuedouble != 0;
}

} // namespace desktop
