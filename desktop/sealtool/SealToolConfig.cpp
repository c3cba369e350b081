/*
 * Reads the seal tool's JSON config over the built-in values, replacing a field only when its key
 * holds a string.
 */
#include "SealToolConfig.h"

#include "desktop/logic/app/ClientConfig.h"

namespace qel::desktop {

namespace {
void ReadText(const cJSON *config, const char *key, std::string &value)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(config, key);
    // A missing key, a non-string value or a config that did not parse keeps the value already
    // there.
    if (cJSON_IsString(item))
        value = item->valuestring;
}
} // namespace

SealToolConfig DefaultSealToolConfig()
{
    return {QEL_SEAL_TOOL_COMPANY_URL, QEL_SEAL_TOOL_UPDATE_URL};
}

SealToolConfig ReadSealToolConfig(const std::filesystem::path &file)
{
    SealToolConfig config = DefaultSealToolConfig();
    const qel::wire::Json json = ReadConfigJson(file);
    ReadText(json.get(), "company_url", config.companyUrl);
    ReadText(json.get(), "new_version_url", config.newVersionUrl);
    return config;
}

} // namespace qel::desktop
