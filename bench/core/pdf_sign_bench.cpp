// Signing and saving a 100 MB PDF against one plain pass of SM3 with the Z
// value over the same file, in five rounds of one each; prints each round's
// ratio and their median (target: at most 1.15) and the peak resident memory
// of the process (target: under 64 MB). The save replaces an existing file
// of the same size, as saving over a document does, and is durable: synced
// before the rename, the folder after it.
#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/pdf_fixture.h"
#include "sm3/sm3.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr size_t kPayload = 100u << 20;

struct Fixture {
    qel::test::TempDir dir;
    std::string path = dir.file("large.pdf");
    std::string out = dir.file("signed.pdf");
    Fixture()
    {
        qel::test::write_large_pdf(path, kPayload);
        qel::test::write_large_pdf(out, kPayload);
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void sign_and_save(benchmark::State &state)
{
    qel::test::FakeSigner signer;
    const std::string &out = fixture().out;
    for (auto _ : state) {
        core_session *session = dllVelinMInit();
        dllVelinMOpen(session, fixture().path.c_str());
        signer_params params = signer.params();
        int signed_ok =
            dllVelinMSignDo(session, "SM2SM3-QEL", &params, nullptr, 1, {100, 100, 200, 200}, "Signature1", "");
        int saved = dllVelinMSave(session, out.c_str());
        dllVelinMClose(session);
        dllVelinMExit(&session);
        if (signed_ok != 0 || saved != 1)
            state.SkipWithError("signing failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}

void sm3_with_z_pass(benchmark::State &state)
{
    qel::test::FakeSigner signer;
    auto key = signer.key().public_key();
    std::vector<unsigned char> buffer(1 << 16);
    unsigned char digest[32];
    for (auto _ : state) {
        std::FILE *file = std::fopen(fixture().path.c_str(), "rb");
        sm3_ctx ctx;
        sm3_init_z(&ctx, nullptr, key.data() + 1, key.data() + 33);
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
            sm3_update(&ctx, buffer.data(), n);
        sm3_final(&ctx, digest);
        std::fclose(file);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}

constexpr int kRounds = 5;

// Keeps the mean real time of each run, by name, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    fixture(); // written before any round is timed
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; round++) {
        benchmark::ClearRegisteredBenchmarks();
        benchmark::RegisterBenchmark("sm3_with_z_pass", sm3_with_z_pass)->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("sign_and_save", sign_and_save)->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const double sign = reporter.times["sign_and_save/iterations:1"];
        const double hash = reporter.times["sm3_with_z_pass/iterations:1"];
        if (hash <= 0 || sign <= 0)
            return 1;
        ratios.push_back(sign / hash);
        std::printf("round %d: sign + save %.0f ms, SM3-with-Z pass %.0f ms, ratio %.2f\n", round + 1, sign, hash,
                    sign / hash);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("sign + save / one SM3-with-Z pass over 100 MB: median %.2f of %d rounds (target <= 1.15)\n",
                ratios[ratios.size() / 2], kRounds);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MB (target < 64)\n", usage.ru_maxrss / 1024.0);
    benchmark::Shutdown();
    return 0;
}
