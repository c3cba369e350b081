// Seal signatures built per second on the software key (the work of
// GetSignatureFromHash once the key is loaded: seal and certificate checks,
// public key read with the PIN, two-pass writing, SM3 with Z and the SM2
// signature on the key) beside one raw SM2 signature by OpenSSL over a TBS
// part of the same size. Prints the ratio of the two.
#include "tests/seal/kit/KeyKit.h"
#include "bench/common/rate_reporter.h"
#include "seal/keys/HWUKeyCmd.h"
#include "seal/signature/KeySignatureBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using qel::kit::Bytes;

struct Fixture {
    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    std::shared_ptr<qel::seal::HWUKeyCmd> command =
        std::make_shared<qel::seal::HWUKeyCmd>(Tokix::GetTokixInstance(qel::kit::kPlainVendor, qel::kit::kPlainProduct),
                                               store.Provision(world));
    qel::seal::KeyBuffers buffers;
    qel::seal::KeySignatureBuilder signature{command, buffers};
    Bytes digest = Bytes(32, 0x5A);
    Bytes tbs;

    Fixture()
    {
        if (!signature.LoadFromKey(qel::kit::kKeyPin))
            throw std::runtime_error("cannot load the key: " + signature.ErrorText());
        qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
        tbs = qel::kit::MakeTbsSign(spec);
    }
};

Fixture &Shared()
{
    static Fixture fixture;
    return fixture;
}

void SignatureBuiltOnSoftKey(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        const unsigned char *out = nullptr;
        int length = 0;
        if (!f.signature.BuildFromHash(false, 0, nullptr, qel::kit::kKeyPin, f.digest.data(), "All_File", out,
                                       length)) {
            state.SkipWithError(("build failed: " + f.signature.ErrorText()).c_str());
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void RawSm2Sign(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.world.signerKey.sign_message(f.tbs));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(SignatureBuiltOnSoftKey)->MinTime(2.0);
BENCHMARK(RawSm2Sign)->MinTime(2.0);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double built = reporter.rate("SignatureBuiltOnSoftKey");
    const double raw = reporter.rate("RawSm2Sign");
    if (built <= 0 || raw <= 0)
        return 1;
    std::printf("signatures/s: built on the software key %.0f, raw SM2 %.0f, ratio %.3f (target >= 0.1)\n", built, raw,
                built / raw);
    return 0;
}
