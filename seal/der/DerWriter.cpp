/*
 * Writes DER into a caller's buffer or, with no buffer, only counts. Each call sizes the header
 * with EncodeLength, and PutHeader checks that the whole element fits before writing. The position
 * then advances over the header and the content. A refused call writes nothing and leaves the
 * position unchanged.
 */
#include "DerWriter.h"

#include <cstring>

namespace seal {

int DerWriter::EncodeLength(unsigned char* dest, size_t length)
{
    if (length > DER_MAX_CONTENT_LENGTH)
        return 0;
    if (length < 0x80) {
        if (dest)
            dest[0] = static_cast<unsigned char>(length);
        return 1;
    }
    const int bytes = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : 3;
    if (dest) {
        dest[0] = static_cast<unsigned char>(0x80 + bytes);
        for (int i = 0; i < bytes; ++i)
            dest[1 + i] = static_cast<unsigned char>(length >> 8 * (bytes - 1 - i));
    }
    return 1 + bytes;
}

bool DerWriter::PutHeader(unsigned char tag, size_t contentLength, size_t& header)
{
    const int count = EncodeLength(nullptr, contentLength);
    if (count == 0)
        return false;
    header = 1 + static_cast<size_t>(count);
    // The element must fit after the position: header and content, not just
    // the bytes written now.
    const size_t limit = buffer_ ? capacity_ : static_cast<size_t>(-1);
    // Each comparison subtracts only what is already known to fit, so nothing wraps. With capacity
    // 10 and position 6, a 5-byte content needs a 2-byte header and is refused, because 5 > 10 - 6
    // - 2.
    if (position_ > limit || header > limit - position_ || contentLength > limit - position_ - header)
        return false;
    if (buffer_) {
        buffer_[position_] = tag;
        EncodeLength(buffer_ + position_ + 1, contentLength);
    }
    return true;
}

bool DerWriter::WriteTlv(unsigned char tag, const unsigned char* content, size_t length)
{
    size_t header = 0;
    if (buffer_ && !content && length > 0)
        return false;
    if (!PutHeader(tag, length, header))
        return false;
    if (buffer_ && length > 0)
        std::memcpy(buffer_ + position_ + header, content, length);
    position_ += header + length;
    return true;
}

bool DerWriter::WriteBytes(const unsigned char* bytes, size_t length)
{
    const size_t limit = buffer_ ? capacity_ : static_cast<size_t>(-1);
    if ((buffer_ && !bytes && length > 0) || position_ > limit || length > limit - position_)
        return false;
    if (buffer_ && length > 0)
        std::memcpy(buffer_ + position_, bytes, length);
    position_ += length;
    return true;
}

bool DerWriter::WriteHeader(unsigned char tag, size_t contentLength)
{
    size_t header = 0;
    if (!PutHeader(tag, contentLength, header))
        return false;
    // Later writes land after the reserved content, not inside it.
    position_ += header + contentLength;
    return true;
}

} // namespace seal
