// Our SM3 against OpenSSL's EVP_sm3 on 64 B, 4 KiB and 1 MiB inputs; prints
// the throughput ratio (ours / OpenSSL) per size after the benchmark table.
#include "bench/common/rate_reporter.h"
#include "sm3/sm3.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

namespace {

// Both benchmarks hash this function's output for the same length, so they digest identical bytes.
// The cast keeps the low 8 bits: i = 0 gives 7, i = 1 gives 138, and i = 2 gives 269 − 256 = 13.
std::vector<unsigned char> input(size_t length)
{
    std::vector<unsigned char> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

void ours(benchmark::State &state)
{
    auto bytes = input(static_cast<size_t>(state.range(0)));
    unsigned char digest[32];
    for (auto _ : state) {
        // Each iteration gets a fresh context, so every timed pass covers init, update and final,
        // as EVP_DigestInit_ex does on the OpenSSL side.
        sm3_ctx ctx;
        sm3_init(&ctx);
        sm3_update(&ctx, bytes.data(), bytes.size());
        sm3_final(&ctx, digest);
        // Keeps the digest observable, so the optimiser cannot drop the hashing.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void openssl(benchmark::State &state)
{
    auto bytes = input(static_cast<size_t>(state.range(0)));
    unsigned char digest[32];
    unsigned int length = 0;
    // The context and the digest method are obtained once, outside the timed loop, so only each
    // pass's init, update and final are measured.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const EVP_MD *sm3 = EVP_sm3();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, sm3, nullptr);
        EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(openssl)->Arg(64)->Arg(4096)->Arg(1 << 20);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These strings must match the Arg values as the benchmark library names its runs, with 1 <<
    // 20 appearing as 1048576.
    for (const char *size : {"64", "4096", "1048576"}) {
        double mine = reporter.rate("ours/" + std::string(size));
        double theirs = reporter.rate("openssl/" + std::string(size));
        // A non-positive OpenSSL rate skips that size instead of dividing by it.
        if (theirs > 0)
            std::printf("SM3 throughput ratio ours/OpenSSL at %s bytes: %.2f\n", size, mine / theirs);
    }
    benchmark::Shutdown();
    return 0;
}
