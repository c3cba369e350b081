/*
 * Fills a SealIdentity from a verified seal and copies its name and picture into the export
 * records. Both copies follow the same two-call pattern: a null destination only reports the
 * length it needs, and one with enough capacity gets the bytes and the length.
 */
#include "SealIdentity.h"

#include <cstring>

namespace qel::seal {

bool SealIdentity::ReadFrom(const CASNESeal &seal)
{
    type = seal.SealType();
    name = seal.Name();
    return seal.GetPicture(picture) != 0;
}

bool SealIdentity::CopyInfo(SealInfo *info) const
{
    if (!info)
        return false;
    info->type = type;
    return CopyWithLength(name, info->name, info->length);
}

bool SealIdentity::CopyPicture(SealPicture *out) const
{
    if (!out || picture.data.empty())
        return false;
    if (out->data) {
        if (out->length < 0 || static_cast<size_t>(out->length) < picture.data.size())
            return false;
        std::memcpy(out->data, picture.data.data(), picture.data.size());
        std::memcpy(out->type, picture.type, sizeof out->type);
        out->width = picture.width;
        out->height = picture.height;
    }
    // This is reached both after a copy and for a length query, so length always ends as the
    // picture's byte count, for example 4096 for a 4096-byte picture.
    out->length = static_cast<int>(picture.data.size());
    return true;
}

bool CopyWithLength(Bytes value, char *buffer, int &length)
{
    if (buffer) {
        if (length < 0 || static_cast<size_t>(length) < value.size())
            return false;
        if (!value.empty())
            std::memcpy(buffer, value.data(), value.size());
    }
    length = static_cast<int>(value.size());
    return true;
}

} // namespace qel::seal
