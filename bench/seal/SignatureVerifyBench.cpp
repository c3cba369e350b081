// Verifications per second of one stored seal signature against a given
// digest (the work of VerifySignFromHash: seal, maker and signer chains with
// their trust files, the signature itself) beside one raw SM2 verification
// by Nimbre. Prints the ratio of the two.
#include "keys/nimbre/Nimbre.h"
#include "bench/common/rate_reporter.h"
#include "tests/seal/kit/SealKit.h"
#include "seal/signature/CASNSignature.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using qel::kit::Bytes;

// Members initialise in declaration order: world first, then spec, then the stored signature built
// from spec, then the signer's public key. raw is filled in the constructor body.
struct Fixture {
    qel::kit::SealWorld world;
    qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
    Bytes signature = world.Signature(spec);
    Bytes message = Bytes(1024, 0x5A);
    std::array<unsigned char, 65> publicKey = world.signerKey.public_key();
    Bytes raw;

    Fixture()
    {
        // r || s of a signature over message, from its DER form.
        qel::seal::CASN casn(nullptr, 0, false);
        // A zero byte precedes the DER signature passed to DecodeSm2Signature, and a failed decode
        // throws.
        const Bytes der = qel::kit::Cat({{0x00}, world.signerKey.sign_message(message)});
        unsigned char blob[qel::seal::SM2_SIGNATURE_BLOB_LENGTH];
        if (!casn.DecodeSm2Signature(blob, sizeof blob, der.data(), der.size()))
            throw std::runtime_error("signature");
        // Two 32-byte slices of the blob, 64 bytes in all, which VerifySign takes together with
        // the 65-byte public key.
        raw = qel::kit::Cat({Bytes(blob + 32, blob + 64), Bytes(blob + 96, blob + 128)});
    }
};

Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

void StoredSignatureVerifyHash(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        // Constructed inside each iteration, so parsing the stored signature is timed together
        // with VerifyHash.
        qel::seal::CASNSignature signature(f.signature.data(), f.signature.size(), true);
        // Only a return of 1 counts as verified; anything else stops the run with the object's
        // error text.
        if (signature.VerifyHash(f.spec.dataHash.data(), f.spec.dataHash.size()) != 1) {
            state.SkipWithError(("rejected a good signature: " + signature.ErrorText()).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void RawSm2Verify(benchmark::State &state)
{
    Fixture &f = Shared();
    // Made once, outside the timed loop.
    Nimbre nimbre;
    const auto *id = reinterpret_cast<const unsigned char *>(SM2_DEFAULT_IDENTIFIER);
    for (auto _ : state) {
        if (nimbre.VerifySign(f.message.data(), f.message.size(), f.publicKey.data(), f.raw.data(), id,
                              SM2_DEFAULT_IDENTIFIER_LENGTH) != 0) {
            state.SkipWithError("Nimbre rejected a good signature");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(StoredSignatureVerifyHash)->MinTime(2.0);
BENCHMARK(RawSm2Verify)->MinTime(2.0);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double stored = reporter.rate("StoredSignatureVerifyHash");
    const double raw = reporter.rate("RawSm2Verify");
    // A non-positive rate on either side exits 1 before any ratio is printed.
    if (stored <= 0 || raw <= 0)
        return 1;
    // The ratio is the stored rate over the raw rate: 400 against 1000 verifications per second
    // prints 0.400, which is the target.
    std::printf("verifications/s: stored signature %.0f, raw SM2 %.0f, ratio %.3f (target >= 0.4)\n", stored, raw,
                stored / raw);
    return 0;
}
