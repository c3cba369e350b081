// The document view (offscreen) against the viewer core's own drawing of
// the same page in the same run: a page turn (the next page shown and
// painted) and a zoom step (in, then out, each painted). The view's side is
// the viewer call, its paint of the canvas into the widget and the marks;
// the core's side is the viewer call and its draw into a canvas of the
// view's size.
#include "tests/desktop/ui/ViewFixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

using namespace qel::desktop::test;

constexpr int kPages = 20;

struct Bench {
    Bench()
    {
        std::vector<qel::test::PdfPage> pages(kPages);
        for (int k = 0; k < kPages; ++k) {
            pages[k].text = "Page " + std::to_string(k + 1);
            pages[k].picture = true;
        }
        const auto bytes = qel::test::make_pdf(pages);
        file = dir.file("pages.pdf");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        shell.Open(file);
        QApplication::processEvents();
        canvas = QImage(shell.view->size(), QImage::Format_RGB32);
    }

    viewer_session *Viewer() { return shell.document.viewer; }
    void CoreDraw()
    {
        viewer_canvas out{canvas.bits(), canvas.width(), canvas.height(), static_cast<int>(canvas.bytesPerLine())};
        VelinDllRender(Viewer(), &out, 0);
        VelinDllPostRender(Viewer());
    }

    qel::test::TempDir dir;
    std::string file;
    ViewShell shell;
    QImage canvas;
};

Bench *bench = nullptr;

void BM_PageTurn_View(benchmark::State &state)
{
    int page = 0;
    for (auto _ : state) {
        page = (page + 1) % kPages;
        bench->shell.view->GoToPage(page);
        bench->shell.view->repaint();
    }
    QApplication::processEvents();
}

void BM_PageTurn_Core(benchmark::State &state)
{
    int page = 0;
    for (auto _ : state) {
        page = (page + 1) % kPages;
        VelinDllToPage(bench->Viewer(), page);
        bench->CoreDraw();
    }
}

void BM_ZoomStep_View(benchmark::State &state)
{
    qel::desktop::ui::CommandSet &commands = bench->shell.window.Commands();
    bool in = true;
    for (auto _ : state) {
        commands.Trigger(in ? qel::desktop::ui::IDC_VIEW_ZOOM_IN : qel::desktop::ui::IDC_VIEW_ZOOM_OUT);
        bench->shell.view->repaint();
        in = !in;
    }
    QApplication::processEvents();
}

void BM_ZoomStep_Core(benchmark::State &state)
{
    bool in = true;
    for (auto _ : state) {
        VelinDllHandleKey(bench->Viewer(), in ? '+' : '-');
        bench->CoreDraw();
        in = !in;
    }
}

BENCHMARK(BM_PageTurn_View)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTurn_Core)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep_View)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep_Core)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qel::test::TempDir home;
    setenv("QEL_SETTINGS_FILE", home.file("settings.ini").c_str(), 1);
    setenv("QEL_SECRET_KEY_FILE", home.file("secret.key").c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Bench made;
        bench = &made;
        benchmark::RunSpecifiedBenchmarks();
        bench = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
