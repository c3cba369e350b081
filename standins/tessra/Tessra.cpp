/*
 * Wraps two Tessra2 calls with this namespace's shorter forms. The status is copied out, and the
 * signing call is fixed to zero leading arguments, no display text and the "All_File" property.
 */
#include "Tessra.h"

namespace qel::tessra {

namespace {

// Property text passed to Tessra2 on every GetSignatureFromHash call.
constexpr char signing_property[] = "All_File";

} // namespace

int InitTessraCtx(int *status, TessraKeyCallback callback, const char *callerId, void *user)
{
    const int result = ::InitTessraCtx(callback, callerId, user);
    // A null status pointer is allowed; the result is still returned.
    if (status)
        *status = result;
    return result;
}

int GetSignatureFromHash(const unsigned char *hash, int hashLength, char **outSig, int *outLength,
                         const char *keySerial)
{
    return ::GetSignatureFromHash(0, 0, nullptr, hash, hashLength, signing_property, outSig, outLength, keySerial);
}

} // namespace qel::tessra
