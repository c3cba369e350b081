// The older seal library's interface, as the PDF seal service and the key
// agent call it: Tessra2 with two call forms of its own. InitTessraCtx takes
// the address of a status word first; GetSignatureFromHash takes only the
// digest, the signature outputs and the key serial (no display text, the
// property text "All_File", as Tessra2's GetSignature uses). The other seven
// functions are Tessra2's own.
#ifndef QEL_STANDINS_TESSRA_H
#define QEL_STANDINS_TESSRA_H

#include "seal/interface/Tessra2.h"

namespace qel::tessra {

// *status (when given) receives Tessra2's result: 1 initialised, else 0.
int InitTessraCtx(int *status, TessraKeyCallback callback, const char *callerId, void *user);

// hash null with hashLength 32: only *outLength. *outSig stays the library's,
// as with Tessra2.
int GetSignatureFromHash(const unsigned char *hash, int hashLength, char **outSig, int *outLength,
                         const char *keySerial);

using ::DeInitTessraCtx;
using ::GetCertFromSignatureWithoutVerify;
using ::GetSealInfo;
using ::GetSealPicture;
using ::SetKeyPassword;
using ::VerifyCertInSignature;
using ::VerifySignFromHash;

} // namespace qel::tessra

#endif
