/*
 * Prints a cJSON tree as indented text and writes it whole through WriteWholeFile; a failed print
 * returns false and the file is left untouched.
 */
#include "JsonFile.h"

#include "WholeFile.h"

#include <memory>

namespace desktop {

bool WriteJsonFile(const cJSON &json, const std::filesystem::path &path)
{
    const std::unique_ptr<char, void (*)(void *)> text(cJSON_Print(&json), cJSON_free);
    return text && WriteWholeFile(path, text.get());
}

} // namespace desktop
