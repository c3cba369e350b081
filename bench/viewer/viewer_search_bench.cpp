// Search and hit tests of the viewer: a search that wraps round a 500-page
// PDF (the text only on page 1, the search starting on page 2, so that it
// looks at every other page first), in ms per page looked at; and
// SignHitTest on a page of 200 signature fields, per call, against listing
// the same fields (VelinDllSignList) in the same run.
#include "viewer/include/VelinDLL.h"
#include "bench/common/rate_reporter.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"
#include "viewer/src/viewer_session.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace qel::test;

constexpr int kPages = 500;
constexpr int kFields = 200;

std::string search_pdf()
{
    std::vector<HandPage> pages(kPages);
    for (int p = 0; p < kPages; p++)
        for (int i = 0; i < 40; i++)
            pages[p].lines.push_back("Page " + std::to_string(p + 1) + ", line " + std::to_string(i) +
                                     ": the quick brown fox jumps over the lazy dog.");
    pages[0].lines.push_back("the needle");
    return hand_pages_pdf(pages, Form::None);
}

// 200 signature fields in a grid of 10 x 20 boxes of 50 x 35 points.
std::string fields_pdf()
{
    HandPage page;
    for (int i = 0; i < kFields; i++) {
        const int x = 20 + (i % 10) * 56, y = 20 + (i / 10) * 40;
        page.annots.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig /T (field" + std::to_string(i) + ") /Rect [" +
                              std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 50) + " " +
                              std::to_string(y + 35) + "] >>");
    }
    return hand_pages_pdf({page});
}

struct Fixture {
    TempDir dir;

    Fixture()
    {
        setenv("QEL_SETTINGS_FILE", dir.file("settings.ini").c_str(), 1);
        setenv("QEL_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
        write_file(dir.file("search.pdf"), search_pdf());
        write_file(dir.file("fields.pdf"), fields_pdf());
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_SearchWrapsRound(benchmark::State &state)
{
    viewer_session *session = VelinDllInit("ViewerBench");
    VelinDllOpen(session, nullptr, fixture().dir.file("search.pdf").c_str());
    VelinDllHandleZoomTo(session, 96);
    for (auto _ : state) {
        state.PauseTiming();
        VelinDllToPage(session, 1);
        state.ResumeTiming();
        VelinDllSearchText(session, "needle");
        if (VelinDllPageNo(session) != 0 || session->state.hit_count != 1)
            state.SkipWithError("the search did not end on page 1");
    }
    VelinDllClose(session);
    VelinDllExit(&session);
    state.SetItemsProcessed(state.iterations() * (kPages - 1)); // pages looked at
}

void hit_test_page(benchmark::State &state, bool list)
{
    viewer_session *session = VelinDllInit("ViewerBench");
    VelinDllOpen(session, nullptr, fixture().dir.file("fields.pdf").c_str());
    VelinDllHandleZoomTo(session, 96);
    std::vector<sign_info> records(kFields);
    // The window point of the middle of field 105 (row 10, column 5).
    const int x = session->state.pan_x + (20 + 5 * 56 + 25) * 96 / 72;
    const int y = session->state.pan_y + (842 - (20 + 10 * 40 + 17)) * 96 / 72;
    for (auto _ : state) {
        const int found =
            list ? VelinDllSignList(session, nullptr) : VelinDllSignHitTest(session, x, y, records.data());
        if (found != (list ? kFields : 1))
            state.SkipWithError("unexpected count");
    }
    VelinDllClose(session);
    VelinDllExit(&session);
    state.SetItemsProcessed(state.iterations());
}

void BM_SignHitTest(benchmark::State &state)
{
    hit_test_page(state, false);
}

void BM_SignList(benchmark::State &state)
{
    hit_test_page(state, true);
}

BENCHMARK(BM_SearchWrapsRound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SignHitTest)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SignList)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pages = reporter.rate("BM_SearchWrapsRound");
    const double hits = reporter.rate("BM_SignHitTest"), lists = reporter.rate("BM_SignList");
    if (pages > 0)
        std::printf("search wrapping round %d pages: %.3f ms per page\n", kPages, 1000 / pages);
    if (hits > 0 && lists > 0)
        std::printf("SignHitTest, %d fields: %.1f us per call, SignList of them %.1f us, hit test/list %.2f\n", kFields,
                    1e6 / hits, 1e6 / lists, lists / hits);
    benchmark::Shutdown();
    return 0;
}
