// The bytes of a stored signature, read through a two-call reader of the
// document libraries (a null buffer asks for the length), without the zeros
// that pad the room a PDF reserves for it.
#ifndef QEL_DESKTOP_STORED_SIGNATURE_H
#define QEL_DESKTOP_STORED_SIGNATURE_H

#include "seal/der/der_header.h"

#include <utility>
#include <vector>

namespace qel::desktop {

// The bytes as a field holds them, cut after the DER they begin with.
inline std::vector<unsigned char> WithoutPadding(std::vector<unsigned char> bytes)
{
    der_header header;
    if (bytes.size() >= 2 && bytes[0] == 0x30 && der_read_header(bytes.data(), bytes.size(), &header, nullptr))
        bytes.resize(header.total_length);
    return bytes;
}

// read(buffer, &length): whether it read.
template <class Read>
std::vector<unsigned char> StoredSignature(Read read)
{
    int length = 0;
    if (!read(nullptr, &length) || length <= 0)
        return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    if (!read(bytes.data(), &length) || length <= 0 || static_cast<size_t>(length) > bytes.size())
        return {};
    bytes.resize(static_cast<size_t>(length));
    return WithoutPadding(std::move(bytes));
}

} // namespace qel::desktop

#endif
