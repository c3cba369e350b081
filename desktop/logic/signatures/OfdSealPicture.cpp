/*
 * Asks Cartouche for the seal inside a stored signature and passes its picture, length and kind
 * out through the viewer callback's pointers.
 */
#include "OfdSealPicture.h"

#include "standins/cartouche/Cartouche.h"

#include <strings.h>

#include <cstdlib>

namespace qel::desktop {

int OfdSealPicture(fz_context *, const unsigned char *value, int length, int *is_image, unsigned char **picture,
                   int *picture_length)
{
    if (!is_image || !picture || !picture_length)
        return 0;
    CartoucheSeal *seal = nullptr;
    // A failed read or a null seal returns with no output set.
    if (!GetSealFromSignature(value, length, &seal) || !seal)
        return 0;
    *is_image = strcasecmp(seal->type, "ofd") == 0 ? 0 : 1;
    *picture = seal->picture;
    *picture_length = seal->length;
    std::free(seal->buffer);
    std::free(seal);
    return 0;
}

} // namespace qel::desktop
