/*
 * Reads a seal's stored name and printed size out of a signature through the Cartouche library,
 * then frees the structure the library allocated.
 */
#include "CartoucheSealReader.h"

#include "standins/cartouche/Cartouche.h"
#include "wire/Utf8Text.h"

#include <climits>
#include <cstdlib>

namespace qel::desktop {

std::optional<SealRecord> CartoucheSealReader::Read(const unsigned char *signature, size_t length)
{
    CartoucheSeal *seal = nullptr;
    // The library takes an int length, so anything above INT_MAX is refused before the cast.
    if (length > INT_MAX || !GetSealFromSignature(signature, static_cast<int>(length), &seal) || !seal)
        return std::nullopt;
    // The name is copied out before the seal's buffers are freed below.
    SealRecord record{std::string(qel::wire::field_text(seal->name)), seal->width, seal->height};
    std::free(seal->picture);
    std::free(seal->buffer);
    std::free(seal);
    return record;
}

} // namespace qel::desktop
