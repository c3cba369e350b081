// Messages of the document service as the scripted service sends them: key
// lists, unlock replies and key pushes.
#pragma once

#include "wire/Base64.h"
#include "FakeService.h"
#include "desktop/logic/gateway/GatewaySession.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qel::desktop::test {

// A "ws_GetUKey" reply for the key: its seal's name and picture.
inline std::string UnlockReply(const std::string &serial, const std::string &name,
                               const std::vector<unsigned char> &picture)
{
    qel::wire::Json reply(cJSON_CreateObject());
    cJSON_AddNumberToObject(reply.get(), "code", 1);
    cJSON_AddStringToObject(reply.get(), "sn", serial.c_str());
    cJSON_AddStringToObject(reply.get(), "sealName", name.c_str());
    cJSON_AddStringToObject(reply.get(), "image", qel::wire::base64_encode(picture.data(), picture.size()).c_str());
    cJSON_AddStringToObject(reply.get(), "subject", "cn=from key");
    cJSON_AddStringToObject(reply.get(), "pk", "BAEC");
    const int info[] = {40, 40, 600};
    cJSON_AddItemToObject(reply.get(), "imageInfo", cJSON_CreateIntArray(info, 3));
    return PrintJson(reply.get());
}

// A "ws_ListUKey" reply listing (serial, subject) pairs.
inline std::string KeyList(std::initializer_list<std::pair<const char *, const char *>> keys)
{
    qel::wire::Json reply(cJSON_CreateObject());
    cJSON *list = cJSON_AddArrayToObject(reply.get(), "list");
    for (const auto &[serial, subject] : keys) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "sealSubject", subject);
        cJSON_AddStringToObject(item, "sn", serial);
        cJSON_AddItemToArray(list, item);
    }
    cJSON_AddNumberToObject(reply.get(), "code", static_cast<double>(keys.size()));
    return PrintJson(reply.get());
}

// A "UKeyPush" of the key: stat 1 plugged, 0 pulled.
inline std::string KeyPush(const std::string &serial, int stat)
{
    qel::wire::Json push(cJSON_CreateObject());
    cJSON_AddStringToObject(push.get(), "msg", "MsgBroadcast");
    cJSON_AddStringToObject(push.get(), "title", "UKeyPush");
    cJSON *body = cJSON_AddObjectToObject(push.get(), "body");
    cJSON_AddStringToObject(body, "sn", serial.c_str());
    cJSON_AddStringToObject(body, "sealSubject", ("cn=pushed " + serial).c_str());
    cJSON_AddNumberToObject(body, "stat", stat);
    return PrintJson(push.get());
}

// A seal as the scripted service's keys hold it: its name and picture.
struct ScriptedSeal {
    std::string name;
    std::vector<unsigned char> picture;
};

// Scripts the service as a gateway: the login with "secret" succeeds, the
// key list is *key_list at each request, subscriptions and reports answer
// code 1, and a key unlocks with "1234" into seal_of(serial).
inline void ScriptGateway(FakeService &service, const std::string *key_list,
                          std::function<ScriptedSeal(const std::string &serial)> seal_of)
{
    service.handlers["ws_Register"] = [](const cJSON &request) {
        return std::string(qel::wire::get_text(&request, "pwdMd5") == Md5Hex("secret") ? R"({"code":1})"
                                                                                       : R"({"code":0})");
    };
    service.handlers["ws_ListUKey"] = [key_list](const cJSON &) { return *key_list; };
    service.handlers["ws_MsgBroadcastPush"] = [](const cJSON &) { return std::string(R"({"code":1})"); };
    service.handlers["ws_MsgBroadcast"] = [](const cJSON &) { return std::string(R"({"code":1})"); };
    service.handlers["ws_GetUKey"] = [seal_of](const cJSON &request) {
        if (qel::wire::get_text(&request, "pin") != "1234")
            return std::string(R"({"code":0})");
        const std::string serial = qel::wire::get_text(&request, "sn");
        const ScriptedSeal seal = seal_of(serial);
        return UnlockReply(serial, seal.name, seal.picture);
    };
}

} // namespace qel::desktop::test
