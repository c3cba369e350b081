// Signing and saving a 100 MB PDF against one plain pass of SM3 with the Z
// value over the same file; prints the ratio (target: at most 2.0).
#include "dllVelinM.h"
#include "fake_signer.h"
#include "sm3.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kPayload = 100u << 20;

// A one-page PDF carrying an unreferenced 100 MB stream, with a correct
// cross-reference table.
std::string write_large_pdf(const qel::test::TempDir &dir)
{
    std::string path = dir.file("large.pdf");
    std::ofstream out(path, std::ios::binary);
    std::vector<long> offsets;
    auto object = [&](const std::string &text) {
        offsets.push_back(static_cast<long>(out.tellp()));
        out << offsets.size() << " 0 obj\n" << text << "\nendobj\n";
    };
    out << "%PDF-1.7\n";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    offsets.push_back(static_cast<long>(out.tellp()));
    out << "4 0 obj\n<< /Length " << kPayload << " >>\nstream\n";
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < kPayload; i += chunk.size()) {
        for (size_t k = 0; k < chunk.size(); ++k)
            chunk[k] = static_cast<char>((i + k) * 2654435761u >> 13);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    out << "\nendstream\nendobj\n";
    long xref = static_cast<long>(out.tellp());
    out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    for (long offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", offset);
        out << line;
    }
    out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    return path;
}

struct Fixture {
    qel::test::TempDir dir;
    std::string path = write_large_pdf(dir);
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void sign_and_save(benchmark::State &state)
{
    qel::test::FakeSigner signer;
    std::string out = fixture().dir.file("signed.pdf");
    for (auto _ : state) {
        core_session *session = dllVelinMInit();
        dllVelinMOpen(session, fixture().path.c_str());
        signer_params params = signer.params();
        int signed_ok = dllVelinMSignDo(session, "SM2SM3-QEL", &params, nullptr, 1, {100, 100, 200, 200}, "Signature1", "");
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

BENCHMARK(sm3_with_z_pass)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(sign_and_save)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double sign = reporter.times["sign_and_save/iterations:5"];
    double hash = reporter.times["sm3_with_z_pass/iterations:5"];
    if (hash > 0)
        std::printf("sign + save / one SM3-with-Z pass over 100 MB: %.2f (target <= 2.0)\n", sign / hash);
    benchmark::Shutdown();
    return 0;
}
