/*
 * Reads the start of a configuration file as JSON and takes the "verify_cap" flag from it.
 */
#include "ClientConfig.h"

#include <fstream>

namespace qel::desktop {

namespace {
constexpr std::streamsize kConfigBytes = 1000;
}

qel::wire::Json ReadConfigJson(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    std::string text(kConfigBytes, '\0');
    in.read(text.data(), kConfigBytes);
    // gcount keeps the length of a shorter file; a longer one is cut at 1,000 bytes.
    text.resize(static_cast<size_t>(in.gcount()));
    for (char &c : text)
        if (c == '\r')
            c = ' ';
    return qel::wire::Json(cJSON_ParseWithLength(text.data(), text.size()));
}

bool ReadVerifyCap(const std::filesystem::path &file)
{
    qel::wire::Json config = ReadConfigJson(file);
    // With a null config cJSON finds no item, and cJSON_IsFalse of no item is false.
    return !cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(config.get(), "verify_cap"));
}

} // namespace qel::desktop
