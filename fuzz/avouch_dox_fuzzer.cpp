// libFuzzer target for AVO_DoX (built and run by scripts/fuzz.sh):
// arbitrary bytes as a PDF, listed into an output buffer whose size the
// input's first byte chooses. The seal library's two checks are played by
// stand-ins driven by the signature bytes (its readers have fuzzers of their
// own), so that every path of the listing is reached: a certificate with a
// key and a subject taken from the signature, and verification in the first
// pass, the second or neither.
#include "clients/avouch/Avouch.h"
#include "seal/interface/Tessra2.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int VerifyCertInSignature(const char *sig, int sigLength, int, CertInfo *outCert, SealInfo *outSeal)
{
    if (!sig || sigLength < 1 || !(sig[0] & 1))
        return 0;
    const size_t length = static_cast<size_t>(sigLength);
    outCert->publicKeyLength = 65;
    std::memset(outCert->publicKey, sig[0], 65);
    const size_t subject = std::min(length - 1, sizeof outCert->subject - 1);
    std::memcpy(outCert->subject, sig + 1, subject);
    outCert->subject[subject] = '\0';
    const size_t name = std::min(length - 1, static_cast<size_t>(outSeal->length));
    std::memcpy(outSeal->name, sig + 1, name);
    outSeal->length = static_cast<int>(name);
    return 1;
}

extern "C" int VerifySignFromHash(const char *sig, int sigLength, const unsigned char *hash, int hashLength, int)
{
    return sig && sigLength > 1 && hashLength == 32 && (hash[0] & 1) == (sig[1] & 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<char> out(static_cast<size_t>(data[0]) * 16);
    std::vector<char> pdf(data + 1, data + size); // exactly the input's size
    AVO_DoX(pdf.data(), static_cast<int>(pdf.size()), out.data(), static_cast<int>(out.size()));
    return 0;
}
