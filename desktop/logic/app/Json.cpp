/*
 * cJSON helpers: string and integer members read with a fallback, a request object whose top-level
 * strings are wiped on destruction, and an address as hex text.
 */
#include "Json.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace desktop {

std::string JsonString(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

std::optional<int> JsonInt(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsNumber(item))
        return std::nullopt;
    return item->valueint;
}

WipingJson::~WipingJson()
{
    // This runs before the json member is destroyed; OPENSSL_cleanse keeps the wipe from being
    // optimised away, and nested objects are not walked.
    for (cJSON *item = json ? json->child : nullptr; item; item = item->next)
        if (cJSON_IsString(item) && item->valuestring)
            OPENSSL_cleanse(item->valuestring, strlen(item->valuestring));
}

std::string ContextText(const void *issuer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(issuer)));
    return text;
}

} // namespace desktop
