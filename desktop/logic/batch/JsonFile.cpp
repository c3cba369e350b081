/*
 * Prints a cJSON tree as text and hands it to the platform's atomic file replace.
 */
#include "JsonFile.h"

#include "platform/files/replace_file.h"

#include <cstring>
#include <memory>

namespace qel::desktop {

bool WriteJsonFile(const cJSON &json, const std::filesystem::path &path)
{
    // cJSON_Print returns null when it cannot print, and the deleter releases the text with
    // cJSON_free.
    const std::unique_ptr<char, void (*)(void *)> text(cJSON_Print(&json), cJSON_free);
    return text &&
           write_file_atomically(path.c_str(), text.get(), std::strlen(text.get()), -1, WRITE_FILE_REPLACE) == 0;
}

} // namespace qel::desktop
