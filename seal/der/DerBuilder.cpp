/*
 * Builds DER into one vector. Add and AddBytes append finished bytes. Open writes a tag and a
 * one-byte placeholder length and pushes the content's start on a stack, and Close pops it and
 * writes the real length. Add, AddBytes, Open and Close each refuse once failed_ is set, until
 * Clear.
 */
#include "DerBuilder.h"

#include <algorithm>
#include <cstddef>

namespace qel::seal {

size_t DerBuilder::EncodeLength(unsigned char *dest, size_t length)
{
    if (length > DER_MAX_CONTENT_LENGTH)
        return 0;
    if (length < 0x80) {
        if (dest)
            dest[0] = static_cast<unsigned char>(length);
        return 1;
    }
    // For example, 200 encodes as 0x81 0xC8 (2 bytes) and 300 as 0x82 0x01 0x2C (3 bytes).
    const size_t bytes = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : 3;
    if (dest) {
        dest[0] = static_cast<unsigned char>(0x80 + bytes);
        for (size_t i = 0; i < bytes; ++i)
            dest[1 + i] = static_cast<unsigned char>(length >> 8 * (bytes - 1 - i));
    }
    return 1 + bytes;
}

bool DerBuilder::Fail()
{
    failed_ = true;
    return false;
}

bool DerBuilder::Add(unsigned char tag, std::span<const unsigned char> content)
{
    unsigned char header[5] = {tag};
    const size_t count = EncodeLength(header + 1, content.size());
    if (failed_ || count == 0)
        return Fail();
    bytes_.insert(bytes_.end(), header, header + 1 + count);
    bytes_.insert(bytes_.end(), content.begin(), content.end());
    return true;
}

bool DerBuilder::AddBytes(std::span<const unsigned char> bytes)
{
    if (failed_)
        return false;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
}

bool DerBuilder::Open(unsigned char tag)
{
    if (failed_)
        return false;
    // One length byte is reserved; Close widens it when the content needs more.
    bytes_.push_back(tag);
    bytes_.push_back(0);
    open_.push_back(bytes_.size());
    return true;
}

bool DerBuilder::Close()
{
    if (failed_ || open_.empty())
        return Fail();
    const size_t start = open_.back();
    open_.pop_back();
    const size_t length = bytes_.size() - start;
    unsigned char encoded[4];
    const size_t count = EncodeLength(encoded, length);
    if (count == 0)
        return Fail();
    // Widens the placeholder by inserting count - 1 bytes at the content's start; every still-open
    // element started earlier, so its recorded start stays valid.
    if (count > 1)
        bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(start), count - 1, 0);
    // Writing starts at the placeholder byte, at start - 1.
    std::copy(encoded, encoded + count, bytes_.begin() + static_cast<std::ptrdiff_t>(start - 1));
    return true;
}

void DerBuilder::Clear()
{
    bytes_.clear();
    open_.clear();
    failed_ = false;
}

} // namespace qel::seal
