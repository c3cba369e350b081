// Saving a page as PNG through dllVelinMSavePageAs against `mutool draw` of
// the same page at 96, 150 and 300 dpi. Both open the file, draw the page and
// write the PNG each time; mutool's process start is counted on its side.
// Prints ms per page and dllVelinM / mutool (target <= 1.1).
#include "core/include/dllVelinM.h"
#include "bench/common/rate_reporter.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fixed-seed generator, so heavy_pdf yields the same file on every run; the shifted value holds at
// most 24 bits, stays non-negative and gives a result in [0, n).
struct Lcg {
    unsigned state = 12345;
    int next(int n) { return static_cast<int>((state = state * 1103515245u + 12345u) >> 8) % n; }
};

// An A4 page of 600 filled and stroked curves and 200 lines of text.
std::string heavy_pdf()
{
    Lcg r;
    std::string content;
    char op[256];
    for (int i = 0; i < 600; i++) {
        const int x = r.next(560), y = r.next(800);
        // Each shape is a closed curve-and-line figure that B fills and strokes; x below 560 plus
        // at most 30 keeps it inside the 595-unit width, and y below 800 plus 30 inside the
        // 842-unit height.
        std::snprintf(op, sizeof op, "%.2f %.2f %.2f rg 0.2 w %d %d m %d %d %d %d %d %d c %d %d l h B\n",
                      r.next(100) / 100.0, r.next(100) / 100.0, r.next(100) / 100.0, x, y, x + 10, y + 30, x + 25,
                      y - 5, x + 30, y + 20, x + 5, y + 25);
        content += op;
    }
    content += "0 g BT /F1 9 Tf\n";
    for (int i = 0; i < 200; i++) {
        std::snprintf(op, sizeof op, "1 0 0 1 20 %d Tm (Line %d of the benchmark page, with some words to draw.) Tj\n",
                      820 - i * 4, i);
        content += op;
    }
    content += "ET\n";

    // Object i is written as number i + 1, so the references 2 0 R to 5 0 R name these entries in
    // order; Length is the exact size of the content stream.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        // Each offset is taken before its object header, which is where its xref entry has to
        // point.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        // Every xref entry is 20 bytes: a 10-digit offset, generation 00000, n and a line end; the
        // entry written above for object 0 heads the free list.
        std::snprintf(op, sizeof op, "%010zu 00000 n \n", offset);
        pdf += op;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

struct Fixture {
    qel::test::TempDir dir;
    std::string pdf = dir.file("page.pdf");
    std::string png = dir.file("page.png");
    Fixture() { qel::test::write_file(pdf, heavy_pdf()); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_SavePageAs(benchmark::State &state)
{
    Fixture &f = fixture();
    const int dpi = static_cast<int>(state.range(0));
    // Init, open, save and exit all run inside the loop, so each iteration does what one mutool
    // process does: open the file, draw the page and write the PNG.
    for (auto _ : state) {
        core_session *session = dllVelinMInit();
        dllVelinMOpen(session, f.pdf.c_str());
        dllVelinMSavePageAs(session, 1, f.png.c_str(), dpi, 0, nullptr, nullptr);
        dllVelinMClose(session);
        dllVelinMExit(&session);
    }
    // One page per iteration, so items_per_second is pages per second, the counter RateReporter
    // reads by default.
    state.SetItemsProcessed(state.iterations());
}

void BM_MutoolDraw(benchmark::State &state)
{
    Fixture &f = fixture();
    // The command is built once, and the same PNG file is overwritten on every iteration.
    const std::string command =
        "mutool draw -q -r " + std::to_string(state.range(0)) + " -o '" + f.png + "' '" + f.pdf + "' 1 2>/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("mutool draw failed (package mupdf-tools)");
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SavePageAs)->Arg(96)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolDraw)->Arg(96)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *dpi : {"96", "150", "300"}) {
        // Keys are the function name and argument, such as BM_SavePageAs/96; a run that failed or
        // did not report gives 0, and its line is skipped.
        const double ours = reporter.rate(std::string("BM_SavePageAs/") + dpi);
        const double mutool = reporter.rate(std::string("BM_MutoolDraw/") + dpi);
        if (ours > 0 && mutool > 0)
            std::printf("%s dpi: dllVelinMSavePageAs %.1f ms, mutool draw %.1f ms per page, dllVelinM/mutool %.2f\n",
                        dpi, 1000 / ours, 1000 / mutool, mutool / ours);
    }
    benchmark::Shutdown();
    return 0;
}
