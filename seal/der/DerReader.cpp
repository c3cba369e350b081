/*
 * Reads DER from a pointer and a length. ReadHeader decodes the tag and length and checks that the
 * whole element fits. Read maps its status either to -1 with a diagnostic text or to 0 with the
 * lengths, and adds a check by tag of the constructed or primitive kind.
 */
#include "DerReader.h"

namespace seal {

namespace {
constexpr size_t kMaxLengthBytes = 4;
}

DerReader::HeaderStatus DerReader::ReadHeader(const unsigned char* p, size_t available, DerHeader& out)
{
    out = DerHeader{};
    if (available == 0)
        return HeaderStatus::Empty;
    if (!p)
        return HeaderStatus::Malformed;
    if (available < 2)
        return HeaderStatus::Truncated;

    size_t header = 2;
    size_t length = p[1];
    // Long form: 0x82 0x01 0x00 gives count 2, length 256, a 4-byte header and a total of 260.
    if (length >= 0x80) {
        const size_t count = length - 0x80;
        if (count == 0 || count > kMaxLengthBytes)
            return HeaderStatus::Malformed;
        // available is at least 2 here, so available - header cannot wrap.
        if (count > available - header)
            return HeaderStatus::Truncated;
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = length << 8 | p[header + i];
        header += count;
    }
    // header <= available here, so the subtraction cannot wrap.
    if (length > available - header)
        return HeaderStatus::Truncated;

    out.tag = p[0];
    out.contentLength = length;
    out.totalLength = header + length;
    return HeaderStatus::Ok;
}

int DerReader::Read(const unsigned char* p, size_t available, bool constructed, size_t& total, size_t& content)
{
    total = 0;
    content = 0;
    DerHeader h;
    switch (ReadHeader(p, available, h)) {
    // Empty leaves text_ as it was, and so does success.
    case HeaderStatus::Empty:
        return -1;
    case HeaderStatus::Malformed:
        text_ = "解析错误";
        return -1;
    case HeaderStatus::Truncated:
        text_ = "长度错误";
        return -1;
    case HeaderStatus::Ok:
        break;
    }
    // A tag at or above 0x30 must be asked for as constructed.
    if ((h.tag >= DER_FIRST_CONSTRUCTED_TAG) != constructed) {
        text_ = "类型错误";
        return -1;
    }
    total = h.totalLength;
    content = h.contentLength;
    return 0;
}

int DerReader::ReadConstructed(const unsigned char* p, size_t available, size_t& total, size_t& content)
{
    return Read(p, available, true, total, content);
}

int DerReader::ReadPrimitive(const unsigned char* p, size_t available, size_t& total, size_t& content)
{
    return Read(p, available, false, total, content);
}

} // namespace seal
