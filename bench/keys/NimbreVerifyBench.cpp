// SM2 verifications per second: Nimbre::VerifySign against OpenSSL's
// EVP_DigestVerify on the same key, message and signature, each doing the
// whole job (Z value, SM3, verification) per call. Prints Nimbre / OpenSSL.
#include "keys/nimbre/Nimbre.h"
#include "bench/common/rate_reporter.h"
#include "tests/keys/nimbre/RawSm2Signature.h"
#include "tests/support/sm2_key.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using qel::test::Bytes;

// Members initialise in declaration order, so key exists before publicKey and der are taken from
// it. der signs the 1024-byte message for OpenSSL, and raw is the same signature in the 64-byte
// form Nimbre takes.
struct Fixture {
    qel::test::Sm2Key key;
    std::array<unsigned char, 65> publicKey = key.public_key();
    Bytes message = Bytes(1024, 0x5A);
    Bytes der = key.sign_message(message);
    std::array<unsigned char, 64> raw = RawSm2Signature(der);
};

Fixture &Shared()
{
    // Built once, on first use, which each benchmark triggers before its timed loop.
    static Fixture fixture;
    return fixture;
}

void NimbreVerifySign(benchmark::State &state)
{
    Fixture &f = Shared();
    Nimbre nimbre;
    // Both sides pass SM2_DEFAULT_IDENTIFIER with its length, so each derives the same Z value for
    // the same key.
    const auto *id = reinterpret_cast<const unsigned char *>(SM2_DEFAULT_IDENTIFIER);
    for (auto _ : state) {
        // A non-zero return is a rejection and stops the run with an error.
        if (nimbre.VerifySign(f.message.data(), f.message.size(), f.publicKey.data(), f.raw.data(), id,
                              SM2_DEFAULT_IDENTIFIER_LENGTH) != 0) {
            state.SkipWithError("Nimbre rejected a good signature");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void OpenSslDigestVerify(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        // Both contexts are made and freed inside each iteration, so OpenSSL's setup is counted
        // per verification, as Nimbre's is.
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(EVP_PKEY_CTX_new(f.key.pkey(), nullptr),
                                                                         EVP_PKEY_CTX_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        bool ok =
            pctx && md && EVP_PKEY_CTX_set1_id(pctx.get(), SM2_DEFAULT_IDENTIFIER, SM2_DEFAULT_IDENTIFIER_LENGTH) > 0;
        if (ok) {
            // md uses pctx, which carries the SM2 identifier, instead of making its own. md does
            // not take ownership, so pctx is still freed through its own pointer.
            EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
            ok = EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, f.key.pkey()) == 1 &&
                 EVP_DigestVerify(md.get(), f.der.data(), f.der.size(), f.message.data(), f.message.size()) == 1;
        }
        // md is freed before pctx, the context it used.
        md.reset();
        if (!ok) {
            state.SkipWithError("OpenSSL rejected a good signature");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(NimbreVerifySign)->MinTime(2.0);
BENCHMARK(OpenSslDigestVerify)->MinTime(2.0);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double nimbre = reporter.rate("NimbreVerifySign");
    const double openssl = reporter.rate("OpenSslDigestVerify");
    if (nimbre <= 0 || openssl <= 0)
        return 1;
    // For example, 9000 against 10000 verifications per second prints 0.900, which just meets the
    // target.
    std::printf("SM2 verifications/s: Nimbre %.0f, OpenSSL %.0f, ratio %.3f (target >= 0.9)\n", nimbre, openssl,
                nimbre / openssl);
    return 0;
}
