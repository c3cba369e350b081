/*
 * Wraps der_read_header in a cursor. Next reads one header over the remaining span, checks by tag
 * that the element is the constructed or primitive kind asked for, slices the element and
 * advances. On failure it records the reason in error_ and leaves rest_ and out untouched.
 */
#include "DerCursor.h"

namespace qel::seal {

namespace {

DerError FromHeader(der_error error)
{
    switch (error) {
    case DER_OK:
        return DerError::None;
    case DER_EMPTY:
        return DerError::Empty;
    case DER_MALFORMED:
        return DerError::Malformed;
    case DER_TRUNCATED:
        // DER_TRUNCATED, and any value not listed, map to Truncated.
        break;
    }
    return DerError::Truncated;
}

} // namespace

bool DerCursor::Next(bool constructed, DerElement &out)
{
    der_header header;
    der_error error = DER_OK;
    if (!der_read_header(rest_.data(), rest_.size(), &header, &error)) {
        error_ = FromHeader(error);
        return false;
    }
    if ((header.tag >= DER_FIRST_CONSTRUCTED_TAG) != constructed) {
        error_ = DerError::WrongKind;
        return false;
    }
    error_ = DerError::None;
    out.tag = header.tag;
    out.whole = rest_.first(header.total_length);
    // The content is the tail of whole, after its header.
    out.content = out.whole.last(header.content_length);
    rest_ = rest_.subspan(header.total_length);
    return true;
}

bool DerCursor::Any(DerElement &out, bool &isConstructed)
{
    // The kind is taken from the first tag byte; an empty cursor is read as primitive.
    isConstructed = !rest_.empty() && rest_[0] >= DER_FIRST_CONSTRUCTED_TAG;
    return Next(isConstructed, out);
}

const char *DerCursor::Text() const
{
    switch (error_) {
    case DerError::None:
    // Running out of elements is not a diagnostic, so Empty has no text.
    case DerError::Empty:
        return "";
    case DerError::Malformed:
        return "解析错误";
    case DerError::Truncated:
        return "长度错误";
    case DerError::WrongKind:
        return "类型错误";
    }
    return "";
}

bool ReadWhole(Bytes bytes, bool constructed, DerElement &out)
{
    DerCursor cursor(bytes);
    return (constructed ? cursor.Constructed(out) : cursor.Primitive(out)) && cursor.AtEnd();
}

Bytes SkipLeadingZeros(Bytes bytes)
{
    // All-zero input gives an empty span.
    while (!bytes.empty() && bytes[0] == 0)
        bytes = bytes.subspan(1);
    return bytes;
}

} // namespace qel::seal
