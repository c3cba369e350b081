// Listing and verifying every seal of a 500-page PDF sealed 10 and 60 times
// (each seal a revision of its own, on a page of its own): the time per seal
// at 60 seals against the time per seal at 10 (target: at most 2), so that
// deciding the later revisions grows with the seals, not with their square.
#include "bench/common/rate_reporter.h"
#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kPages = 500;
constexpr int kFewSeals = 10;
constexpr int kManySeals = 60;

struct Fixture {
    qel::test::TempDir dir;
    qel::test::FakeSigner signer{
        qel::test::FakeSigner::Form::SealSignature}; // later seals checked as USB keys make them
    std::string few = dir.file("few.pdf");
    std::string many = dir.file("many.pdf");

    Fixture()
    {
        const std::string path = dir.file("sealed.pdf");
        const qel::test::Bytes pdf = qel::test::make_pdf(kPages);
        qel::test::write_file(path, std::string(pdf.begin(), pdf.end()));
        for (int seal = 0; seal < kManySeals; seal++) {
            core_session *session = dllVelinMInit();
            dllVelinMOpen(session, path.c_str());
            signer_params params = signer.params();
            const std::string name = "Seal" + std::to_string(seal);
            const bool sealed = dllVelinMSignDo(session, "SM2SM3-QEL", &params, nullptr, seal % kPages + 1,
                                                {100, 100, 190, 190}, name.c_str(), "") == 0 &&
                                dllVelinMSave(session, path.c_str()) == 1;
            dllVelinMClose(session);
            dllVelinMExit(&session);
            if (!sealed)
                throw std::runtime_error("could not seal " + name);
            if (seal + 1 == kFewSeals)
                std::filesystem::copy_file(path, few);
        }
        std::filesystem::copy_file(path, many);
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

// Opens the file, lists its seals and verifies each, as a verifying program does.
void list_and_verify(benchmark::State &state, const std::string &path, int seals)
{
    qel::test::FakeSigner &signer = fixture().signer;
    for (auto _ : state) {
        core_session *session = dllVelinMInit();
        dllVelinMOpen(session, path.c_str());
        std::vector<sign_info> records(static_cast<size_t>(seals));
        int unchanged = 0;
        if (dllVelinMSignList(session, nullptr) == seals && dllVelinMSignList(session, records.data()) == seals)
            for (const sign_info &record : records) {
                signer_params params = signer.params();
                verify_result result{};
                if (dllVelinMSignVerify(session, "SM2SM3-QEL", &params, record.name, &result) == 0 &&
                    result.digest_result == 0 && !result.changed && !record.verify.changed)
                    unchanged++;
            }
        dllVelinMClose(session);
        dllVelinMExit(&session);
        if (unchanged != seals)
            state.SkipWithError("a seal did not verify as valid and unchanged");
    }
    state.SetItemsProcessed(state.iterations() * seals);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    fixture(); // sealed before anything is timed
    benchmark::RegisterBenchmark("list_and_verify/10", list_and_verify, fixture().few, kFewSeals)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("list_and_verify/60", list_and_verify, fixture().many, kManySeals)
        ->Unit(benchmark::kMillisecond);
    qel::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double few = reporter.rate("list_and_verify/10");
    const double many = reporter.rate("list_and_verify/60");
    if (few <= 0 || many <= 0)
        return 1;
    std::printf("time per seal at %d seals / at %d seals on %d pages: %.2f (target <= 2)\n", kManySeals, kFewSeals,
                kPages, few / many);
    benchmark::Shutdown();
    return 0;
}
