#include "CartoucheSealReader.h"

#include "standins/cartouche/Cartouche.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace qel::desktop {

std::optional<SealRecord> CartoucheSealReader::Read(const unsigned char *signature, size_t length)
{
    CartoucheSeal *seal = nullptr;
    if (length > INT_MAX || !GetSealFromSignature(signature, static_cast<int>(length), &seal) || !seal)
        return std::nullopt;
    SealRecord record{std::string(seal->name, strnlen(seal->name, sizeof seal->name)), seal->width, seal->height};
    std::free(seal->picture);
    std::free(seal->buffer);
    std::free(seal);
    return record;
}

} // namespace qel::desktop
