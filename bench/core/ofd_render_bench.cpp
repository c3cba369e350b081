// Rendering OFD pages against the same content as PDF pages (written by
// MuPDF's PDF device from the OFD pages), at 96 and 300 dpi, directly and
// through a display list: a page of 2,000 curve-and-arc paths with 200 images,
// and a page of 5,000 CJK text objects. Reports ms per page of each and the
// ratio OFD / PDF (page 0: paths and images, page 1: text).
#include "tests/support/ofd_fixture.h"
#include "ofd_render_bench_pages.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using qel::test::ofd_part_xml;

// Page indices are zero-based because bench_render passes them straight to MuPDF's page loader;
// their order matches the two Page entries written into Document.xml.
enum { kPathsPage = 0, kTextPage = 1 };

// Fixed-seed linear congruential generator, so every run builds the same pages byte for byte. next
// drops the low 8 bits of the 32-bit state, leaving at most 24 bits, which stay non-negative as an
// int, so the result lies in [0, n).
struct Lcg {
    unsigned state = 12345;
    int next(int n) { return static_cast<int>((state = state * 1103515245u + 12345u) >> 8) % n; }
};

std::string png(int seed)
{
    size_t length = 0;
    // bench_png returns a malloc'd buffer, so unique_ptr frees it with free once its bytes are
    // copied into the returned string.
    std::unique_ptr<unsigned char, decltype(&free)> data(bench_png(64, 64, seed, &length), &free);
    return {reinterpret_cast<const char *>(data.get()), length};
}

std::string paths_page()
{
    Lcg r;
    std::string objects;
    // Paths start at x below 190 and y below 277 with a 20 x 20 boundary, so each fits the 210 x
    // 297 page area set in Document.xml; their IDs run from 10 to 2009, apart from the image IDs.
    for (int i = 0; i < 2000; i++) {
        const int x = r.next(190), y = r.next(277);
        objects += "<ofd:PathObject ID=\"" + std::to_string(i + 10) + "\" Boundary=\"" + std::to_string(x) + " " +
                   std::to_string(y) +
                   " 20 20\" Fill=\"true\" LineWidth=\"0.3\">"
                   "<ofd:FillColor Value=\"" +
                   std::to_string(r.next(256)) + " " + std::to_string(r.next(256)) +
                   " 200\"/>"
                   "<ofd:StrokeColor Value=\"#20 #40 #" +
                   std::to_string(10 + r.next(89)) +
                   "\"/>"
                   "<ofd:AbbreviatedData>M 0 5 B 2 0 8 0 10 5 A 5 5 0 0 1 20 5 Q 15 15 10 15 A 4 6 30 1 0 3 12 "
                   "B 1 10 0 8 0 5 C M 4 6 A 2 2 0 1 1 8 6 A 2 2 0 1 1 4 6 C</ofd:AbbreviatedData></ofd:PathObject>";
    }
    // Images take IDs 3000 to 3199 and cycle through resources 100 to 107, the eight MultiMedia
    // entries Documents declares; their 30 x 30 boxes, at x below 180 and y below 267, stay on the
    // page.
    for (int i = 0; i < 200; i++)
        objects += "<ofd:ImageObject ID=\"" + std::to_string(i + 3000) + "\" ResourceID=\"" +
                   std::to_string(100 + i % 8) + "\" Boundary=\"" + std::to_string(r.next(180)) + " " +
                   std::to_string(r.next(267)) + " 30 30\"/>";
    return ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"2\">" + objects + "</ofd:Layer></ofd:Content>");
}

std::string text_page()
{
    Lcg r;
    std::string objects;
    for (int i = 0; i < 5000; i++) {
        std::string text;
        for (int k = 0; k < 2; k++) {
            // Code points run from 0x4E00 to 0x9DFF, all below 0x10000, so each takes the
            // three-byte UTF-8 form written below: 0x4E00 gives E4 B8 80.
            const unsigned c = 0x4E00 + r.next(0x5000);
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
        // Objects fill a grid of 50 columns and 100 rows, 4 by 2.9 units apart: i = 51 lands at x
        // 9, y 7.9, and i = 4999 at x 201, y 292.1, inside the 210 x 297 page. Font 3 is the only
        // font PublicRes declares.
        const double x = 5 + (i % 50) * 4.0, y = 5 + (i / 50) * 2.9;
        objects += "<ofd:TextObject ID=\"" + std::to_string(i + 10) + "\" Boundary=\"" + std::to_string(x) + " " +
                   std::to_string(y) +
                   " 5 3\" Font=\"3\" Size=\"1.9\"><ofd:FillColor Value=\"0 0 0\"/>"
                   "<ofd:TextCode X=\"0\" Y=\"2\" DeltaX=\"1.9\">" +
                   text + "</ofd:TextCode></ofd:TextObject>";
    }
    return ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"2\">" + objects + "</ofd:Layer></ofd:Content>");
}

// Builds the two-page OFD package and its PDF twin once in a temporary folder and keeps both open;
// ofd and pdf stay null if the twin cannot be written, and render turns that into a skipped run.
struct Documents {
    qel::test::TempDir dir;
    bench_document *ofd = nullptr;
    bench_document *pdf = nullptr;

    Documents()
    {
        qel::test::OfdFixture f = qel::test::OfdFixture::a4(2);
        std::string media;
        for (int i = 0; i < 8; i++) {
            media += "<ofd:MultiMedia ID=\"" + std::to_string(100 + i) + "\" Type=\"Image\"><ofd:MediaFile>img" +
                     std::to_string(i) + ".png</ofd:MediaFile></ofd:MultiMedia>";
            f.set("Doc_0/Res/img" + std::to_string(i) + ".png", png(i));
        }
        f.set("Doc_0/Document.xml",
              ofd_part_xml("Document", "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                       "</ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData>"
                                       "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
                                       "<ofd:Page ID=\"2\" BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages>"));
        std::string res =
            ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"\xE5\xAE\x8B\xE4\xBD\x93\"/></ofd:Fonts>"
                                "<ofd:MultiMedias>" +
                                    media + "</ofd:MultiMedias>");
        // Inserts BaseLoc="Res" right after the 9-character "<ofd:Res " opening, so the MediaFile
        // names are looked up under Res, where the images img0.png to img7.png were stored.
        res.insert(res.find("<ofd:Res ") + 9, "BaseLoc=\"Res\" ");
        f.set("Doc_0/PublicRes.xml", res);
        f.set("Doc_0/Pages/Page_0/Content.xml", paths_page());
        f.set("Doc_0/Pages/Page_1/Content.xml", text_page());
        f.write(dir.file("bench.ofd"));
        // The twin is written from the OFD file just saved, so both documents carry the same
        // content; the files are opened only when it was written.
        if (bench_write_pdf_twin(dir.file("bench.ofd").c_str(), dir.file("bench.pdf").c_str()) == 0) {
            ofd = bench_open(dir.file("bench.ofd").c_str());
            pdf = bench_open(dir.file("bench.pdf").c_str());
        }
    }
    // bench_close returns at once on null, so this also holds when construction left either
    // pointer null.
    ~Documents()
    {
        bench_close(ofd);
        bench_close(pdf);
    }
};

// Function-local static: built on the first render call, shared by all eight runs and destroyed at
// exit; its build time falls outside every timed loop.
Documents &documents()
{
    static Documents docs;
    return docs;
}

// Args: page (0 paths, 1 text), dpi, through a display list. Each iteration
// renders the OFD page and then its PDF twin, so that both see the same load
// on the machine; the reported time is the OFD page's.
void render(benchmark::State &state)
{
    Documents &docs = documents();
    // Range indices follow the ArgNames order: 0 the page, 1 the dpi, 2 the list flag, where
    // nonzero renders through a display list.
    const int page = static_cast<int>(state.range(0)), list = static_cast<int>(state.range(2));
    const float dpi = static_cast<float>(state.range(1));
    double ofd_seconds = 0, pdf_seconds = 0;
    if (!docs.ofd || !docs.pdf) {
        state.SkipWithError("cannot make the documents");
        return;
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int ofd = bench_render(docs.ofd, page, dpi, list);
        const auto t1 = std::chrono::steady_clock::now();
        const int pdf = bench_render(docs.pdf, page, dpi, list);
        const auto t2 = std::chrono::steady_clock::now();
        // A failed iteration stops the loop before its times are added to the totals.
        if (ofd != 0 || pdf != 0) {
            state.SkipWithError("cannot render the page");
            break;
        }
        ofd_seconds += std::chrono::duration<double>(t1 - t0).count();
        pdf_seconds += std::chrono::duration<double>(t2 - t1).count();
        // With UseManualTime only this value becomes the run's time, so the PDF render in the same
        // iteration does not count toward it.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // Totals are divided by the iteration count to give mean milliseconds; the ratio compares the
    // totals, so 0.6 s of OFD against 0.4 s of PDF gives 1.5, and it is 0 when no PDF time was
    // gathered.
    const double n = static_cast<double>(state.iterations());
    state.counters["ofd_ms"] = 1000 * ofd_seconds / n;
    state.counters["pdf_ms"] = 1000 * pdf_seconds / n;
    state.counters["ofd/pdf"] = pdf_seconds > 0 ? ofd_seconds / pdf_seconds : 0;
}

// ArgsProduct gives 2 x 2 x 2 = 8 runs: every page at every dpi, each with and without a display
// list.
BENCHMARK(render)
    ->ArgNames({"page", "dpi", "list"})
    ->ArgsProduct({{kPathsPage, kTextPage}, {96, 300}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
