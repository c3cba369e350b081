/*
 * Writes JSON by printing it into a temporary file beside the target and then replacing the target
 * with it, so the target changes only in that last step.
 */
#include "JsonFile.h"

#include "replace_file.h"

#include <cstdio>
#include <memory>
#include <string>

namespace desktop {

bool WriteJsonFile(const cJSON &json, const std::filesystem::path &path)
{
    const std::unique_ptr<char, void (*)(void *)> text(cJSON_Print(&json), cJSON_free);
    char temp[4096];
    if (!text || create_temp_beside(path.c_str(), temp, sizeof temp) != 0)
        return false;
    FILE *file = std::fopen(temp, "wb");
    const size_t length = std::char_traits<char>::length(text.get());
    const bool written = file && std::fwrite(text.get(), 1, length, file) == length;
    // The close is checked as well, because buffered bytes can fail there; any failure removes the
    // temporary file.
    if (!file || std::fclose(file) != 0 || !written) {
        std::remove(temp);
        return false;
    }
    return replace_with_temp(temp, path.c_str()) == 0;
}

} // namespace desktop
