// The viewer against `mutool draw` of the same page in the same run:
// open to the first page image (a dense 1-page PDF, a 200-page PDF, an
// image-heavy PDF, and an OFD package against its PDF twin) and one page
// drawn again at 96 and 288 dpi. mutool's process start counts on its side;
// it draws without writing a file. Also counts the page images drawn while
// panning and repainting (there must be none). Prints ms and viewer/mutool.
#include "viewer/include/VelinDLL.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/ofd_fixture.h"
#include "bench/core/ofd_render_bench_pages.h"
#include "tests/support/pdf_fixture.h"
#include "bench/common/rate_reporter.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixture_writer.h"
#include "tests/viewer/support/viewer_fixtures.h"
#include "viewer/src/viewer_session.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qel::test;

struct Document {
    const char *name;
    std::string path;   // what the viewer opens
    std::string mutool; // what mutool draws
};

std::string dense_text_pdf()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 64; i++)
        lines.push_back("Line " + std::to_string(i) + " of a dense page: the quick brown fox jumps over the lazy dog.");
    return text_lines_pdf(lines);
}

std::string ofd_page()
{
    struct Lcg {
        unsigned state = 12345;
        int next(int n) { return static_cast<int>((state = state * 1103515245u + 12345u) >> 8) % n; }
    } r;
    std::string objects;
    for (int i = 0; i < 1000; i++) {
        const int x = r.next(190), y = r.next(277);
        objects += "<ofd:PathObject ID=\"" + std::to_string(i + 10) + "\" Boundary=\"" + std::to_string(x) + " " +
                   std::to_string(y) + " 20 20\" Fill=\"true\"><ofd:FillColor Value=\"" + std::to_string(r.next(256)) +
                   " 80 200\"/><ofd:AbbreviatedData>M 0 5 B 2 0 8 0 10 5 Q 15 15 10 15 C</ofd:AbbreviatedData>"
                   "</ofd:PathObject>";
    }
    for (int i = 0; i < 20; i++)
        objects += "<ofd:ImageObject ID=\"" + std::to_string(i + 2000) + "\" ResourceID=\"" +
                   std::to_string(100 + i % 4) + "\" Boundary=\"" + std::to_string(r.next(160)) + " " +
                   std::to_string(r.next(247)) + " 50 50\"/>";
    return ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"2\">" + objects + "</ofd:Layer></ofd:Content>");
}

void write_ofd(const std::string &path)
{
    std::string media;
    OfdFixture ofd = OfdFixture::a4(1);
    for (int i = 0; i < 4; i++) {
        size_t length = 0;
        std::unique_ptr<unsigned char, decltype(&free)> png(bench_png(400, 400, i, &length), &free);
        ofd.set("Doc_0/Res/image" + std::to_string(i) + ".png",
                std::string(reinterpret_cast<char *>(png.get()), length));
        media += "<ofd:MultiMedia ID=\"" + std::to_string(100 + i) + "\" Type=\"Image\"><ofd:MediaFile>image" +
                 std::to_string(i) + ".png</ofd:MediaFile></ofd:MultiMedia>";
    }
    ofd.set("Doc_0/DocumentRes.xml", ofd_part_xml("Res", "<ofd:MultiMedias>" + media + "</ofd:MultiMedias>"))
        .set("Doc_0/Document.xml",
             ofd_part_xml("Document", "<ofd:CommonData><ofd:MaxUnitID>3000</ofd:MaxUnitID><ofd:PageArea>"
                                      "<ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
                                      "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes></ofd:CommonData><ofd:Pages>"
                                      "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>"))
        .set("Doc_0/Pages/Page_0/Content.xml", ofd_page())
        .write(path);
}

struct Fixture {
    TempDir dir;
    std::vector<Document> documents;

    Fixture()
    {
        setenv("QEL_SETTINGS_FILE", dir.file("settings.ini").c_str(), 1);
        setenv("QEL_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
        write_file(dir.file("one.pdf"), dense_text_pdf());
        write_pdf(dir.file("many.pdf"), make_pdf(200));
        size_t length = 0;
        std::unique_ptr<unsigned char, decltype(&free)> images(image_heavy_pdf(4, 1200, &length), &free);
        write_file(dir.file("images.pdf"), std::string(reinterpret_cast<char *>(images.get()), length));
        write_ofd(dir.file("page.ofd"));
        bench_write_pdf_twin(dir.file("page.ofd").c_str(), dir.file("ofd-twin.pdf").c_str());
        documents = {
            {"1-page PDF", dir.file("one.pdf"), dir.file("one.pdf")},
            {"200-page PDF", dir.file("many.pdf"), dir.file("many.pdf")},
            {"image-heavy PDF", dir.file("images.pdf"), dir.file("images.pdf")},
            {"OFD (mutool: its PDF twin)", dir.file("page.ofd"), dir.file("ofd-twin.pdf")},
        };
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void run_mutool(benchmark::State &state, const std::string &path, int dpi)
{
    const std::string command = "mutool draw -q -r " + std::to_string(dpi) + " '" + path + "' 1 2>/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("mutool draw failed (package mupdf-tools)");
    state.SetItemsProcessed(state.iterations());
}

void BM_ViewerOpen(benchmark::State &state)
{
    const Document &doc = fixture().documents[state.range(0)];
    viewer_session *session = VelinDllInit("ViewerBench");
    for (auto _ : state) {
        VelinDllOpen(session, nullptr, doc.path.c_str());
        if (!session->state.image)
            state.SkipWithError("no page image");
        VelinDllClose(session);
    }
    VelinDllExit(&session);
    state.SetItemsProcessed(state.iterations());
}

void BM_MutoolOpen(benchmark::State &state)
{
    run_mutool(state, fixture().documents[state.range(0)].mutool, 96);
}

void BM_ViewerDraw(benchmark::State &state)
{
    viewer_session *session = VelinDllInit("ViewerBench");
    VelinDllOpen(session, nullptr, fixture().documents[0].path.c_str());
    for (auto _ : state) {
        VelinDllHandleZoomTo(session, static_cast<float>(state.range(0)));
        if (!session->state.image)
            state.SkipWithError("no page image");
    }
    VelinDllClose(session);
    VelinDllExit(&session);
    state.SetItemsProcessed(state.iterations());
}

void BM_MutoolDraw(benchmark::State &state)
{
    run_mutool(state, fixture().documents[0].mutool, static_cast<int>(state.range(0)));
}

// Panning moves the page image that is there: no page is drawn again.
void BM_PanRepaint(benchmark::State &state)
{
    RecordingHost host;
    Canvas canvas(800, 600);
    viewer_session *session = VelinDllInit("ViewerBench");
    VelinDllHandleSize(session, 0, 600u << 16 | 800u);
    VelinDllOpen(session, host.view(), fixture().documents[0].path.c_str());
    VelinDllHandleZoomTo(session, 150);
    const unsigned drawn = session->state.draw_count;
    for (auto _ : state) {
        VelinDllHandleKey(session, 'l');
        VelinDllRender(session, canvas.get(), 0);
        VelinDllHandleKey(session, 'h');
        VelinDllRender(session, canvas.get(), 0);
    }
    state.counters["page_draws"] = session->state.draw_count - drawn;
    VelinDllClose(session);
    VelinDllExit(&session);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ViewerOpen)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolOpen)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewerDraw)->Arg(96)->Arg(288)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolDraw)->Arg(96)->Arg(288)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string &what, const std::string &ours, const std::string &theirs) {
        const double a = reporter.rate(ours), b = reporter.rate(theirs);
        if (a > 0 && b > 0)
            std::printf("%-40s viewer %8.2f ms, mutool draw %8.2f ms, viewer/mutool %.2f\n", what.c_str(), 1000 / a,
                        1000 / b, b / a);
    };
    for (int i = 0; i < 4; i++)
        ratio(std::string("open to first image, ") + fixture().documents[i].name, "BM_ViewerOpen/" + std::to_string(i),
              "BM_MutoolOpen/" + std::to_string(i));
    for (const char *dpi : {"96", "288"})
        ratio(std::string("page drawn at ") + dpi + " dpi", std::string("BM_ViewerDraw/") + dpi,
              std::string("BM_MutoolDraw/") + dpi);
    benchmark::Shutdown();
    return 0;
}
