// Batch template signing of 100 one-page PDFs on the software key, in files
// per second, against signing the same files one by one through the
// document core (open, one seal, save) in the same run.
#include "desktop/logic/batch/BatchTemplateSigner.h"
#include "coreface/CoreDocument.h"
#include "desktop/logic/batch/JsonFile.h"
#include "tests/desktop/batch/SoftKeySeals.h"
#include "tests/support/pdf_fixture.h"
#include "bench/common/rate_reporter.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <memory>

namespace {

constexpr int kFiles = 100;
constexpr velinm_rect kBox = {100, 100, 213, 213};

// This observer drops every message and answers false from Continue, so a run needs no input and
// prints nothing into the timing.
struct Quiet : qel::desktop::BatchObserver {
    void Summary(const std::string &) override {}
    void Step(const std::string &) override {}
    bool Continue(const std::string &) override { return false; }
    void Ended(bool) override {}
};

struct Fixture {
    // Writes kFiles copies of one 595 by 842 page under numbered names into the input folder, then
    // writes a template whose single entry names the software key's seal.
    Fixture()
    {
        std::filesystem::create_directory(input);
        std::filesystem::create_directory(output);
        qel::test::PdfPage page;
        page.width = 595;
        page.height = 842;
        const qel::test::Bytes pdf = qel::test::make_pdf({page});
        char name[32];
        for (int i = 0; i < kFiles; ++i) {
            // Zero padding gives names such as file-007.pdf; the longest name, file-099.pdf, fits
            // easily in 32 bytes.
            std::snprintf(name, sizeof name, "file-%03d.pdf", i);
            qel::test::write_file((input / name).string(), std::string(pdf.begin(), pdf.end()));
        }
        qel::desktop::SigningTemplate entries;
        entries.seals = {{1, 1, {100, 629, 213, 742}, qel::desktop::test::SoftKeySeals::kSealName}};
        qel::desktop::WriteJsonFile(*qel::desktop::TemplateJson(entries), templatePath);
    }

    // dir must stay declared first, because the paths below are initialised from dir.path() in
    // declaration order, before the constructor body uses them.
    qel::test::TempDir dir;
    std::filesystem::path input = dir.path() / "in", output = dir.path() / "out";
    std::filesystem::path templatePath = dir.path() / "batch.template";
    qel::desktop::test::SoftKeySeals seals;
};

Fixture &Shared()
{
    // Built once, on the first call; each benchmark calls Shared before its timed loop, so the
    // setup is never timed.
    static Fixture fixture;
    return fixture;
}

void BatchTemplateSigning(benchmark::State &state)
{
    Fixture &f = Shared();
    Quiet quiet;
    // One signer is reused across all iterations, and each pass restarts it with Start.
    qel::desktop::BatchTemplateSigner signer(f.seals.Keys(), quiet);
    for (auto _ : state) {
        // A non-empty return from Start is treated as failure and ends the benchmark.
        if (!signer.Start(f.templatePath, f.input, f.output).empty()) {
            state.SkipWithError("the run did not start");
            return;
        }
        // Tick is driven here until Running turns false, so the whole batch falls inside the timed
        // pass.
        while (signer.Running())
            signer.Tick();
        // Every one of the 100 files must succeed, or the timing is discarded.
        if (signer.Successes() != kFiles) {
            state.SkipWithError("files failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void CoreOneByOne(benchmark::State &state)
{
    Fixture &f = Shared();
    for (auto _ : state) {
        // Each file gets its own CoreDocument, so open, seal and save are paid once per file.
        for (const auto &entry : std::filesystem::directory_iterator(f.input)) {
            qel::coreface::CoreDocument session;
            session.open(entry.path());
            const auto block = f.seals.SigningBlock();
            // Success means sign returns 0 and save reports saved; any other result ends the
            // benchmark.
            if (session.sign(block->Params(), f.seals.Picture(), 1, 1, kBox, "Seal1") != 0 ||
                session.save(f.output / entry.path().filename()) != qel::coreface::SaveResult::saved) {
                state.SkipWithError("a file was not signed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

} // namespace

// Both sides get a 3 s minimum, since each iteration already signs 100 files.
BENCHMARK(BatchTemplateSigning)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(CoreOneByOne)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double batch = reporter.rate("BatchTemplateSigning");
    const double core = reporter.rate("CoreOneByOne");
    // A non-positive rate on either side exits 1 before the ratio is printed; a valid run prints,
    // for example, 250 / 200 = 1.250.
    if (batch <= 0 || core <= 0)
        return 1;
    std::printf("files/s: batch template signing %.1f, one by one through the core %.1f, ratio %.3f\n", batch, core,
                batch / core);
    return 0;
}
