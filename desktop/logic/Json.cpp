/*
 * Small cJSON helpers: a string member reads as empty when it is absent or not a string, and an
 * address becomes lowercase hex, so 0x7f3a10 gives "7f3a10".
 */
#include "Json.h"

#include <cstdint>
#include <cstdio>

namespace desktop {

std::string JsonString(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

std::string ContextText(const void *issuer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(issuer)));
    return text;
}

} // namespace desktop
