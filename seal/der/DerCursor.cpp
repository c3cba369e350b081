#include "DerCursor.h"

namespace seal {

bool DerCursor::Next(bool constructed, DerElement& out)
{
    size_t total = 0;
    size_t content = 0;
    const int rc = constructed ? reader_.ReadConstructed(rest_.data(), rest_.size(), total, content)
                               : reader_.ReadPrimitive(rest_.data(), rest_.size(), total, content);
    if (rc != 0)
        return false;
    out.tag = rest_[0];
    out.whole = rest_.first(total);
    out.content = rest_.subspan(total - content, content);
    rest_ = rest_.subspan(total);
    return true;
}

bool DerCursor::Any(DerElement& out, bool& isConstructed)
{
    isConstructed = !rest_.empty() && rest_[0] >= DER_FIRST_CONSTRUCTED_TAG;
    return Next(isConstructed, out);
}

bool ReadWhole(Bytes bytes, bool constructed, DerElement& out)
{
    DerCursor cursor(bytes);
    return (constructed ? cursor.Constructed(out) : cursor.Primitive(out)) && cursor.AtEnd();
}

Bytes SkipLeadingZeros(Bytes bytes)
{
    while (!bytes.empty() && bytes[0] == 0)
        bytes = bytes.subspan(1);
    return bytes;
}

} // namespace seal
