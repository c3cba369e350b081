/*
 * Writes text to a temporary file made beside the target, then renames it over the target, so
 * readers see either the old file or the complete new one; on any failure the temporary file is
 * removed.
 */
#include "WholeFile.h"

#include "replace_file.h"

#include <cstdio>

namespace desktop {

bool WriteWholeFile(const std::filesystem::path &path, std::string_view text)
{
    char temp[4096];
    if (create_temp_beside(path.c_str(), temp, sizeof temp) != 0)
        return false;
    FILE *file = std::fopen(temp, "wb");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is checked too, since buffered bytes can fail to reach the disk only when the file is
    // closed.
    if (!file || std::fclose(file) != 0 || !written) {
        std::remove(temp);
        return false;
    }
    return replace_with_temp(temp, path.c_str()) == 0;
}

} // namespace desktop
