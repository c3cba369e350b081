/*
 * Decodes OID content into dotted text, built in a std::string and copied out only if it fits.
 */
#include "OidText.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace qel::seal {

bool OidText(Bytes content, char *out, size_t capacity)
{
    if (content.empty() || !out || capacity == 0)
        return false;
    std::string text = std::to_string(content[0] / 40) + '.' + std::to_string(content[0] % 40);
    uint64_t arc = 0;
    bool open = false;
    for (size_t i = 1; i < content.size(); ++i) {
        // Refuses an arc whose next shift would lose bits past 64.
        if (arc > (UINT64_MAX >> 7))
            return false;
        // For example, 0x86 then 0x48 gives 6 << 7 | 0x48 = 840.
        arc = arc << 7 | (content[i] & 0x7F);
        open = (content[i] & 0x80) != 0;
        if (!open) {
            text += '.' + std::to_string(arc);
            arc = 0;
        }
    }
    if (open || text.size() >= capacity)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

} // namespace qel::seal
