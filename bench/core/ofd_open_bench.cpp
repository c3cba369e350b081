// Opening an OFD package through dllVelinM: the whole structure (OFD.xml,
// Document.xml with its page list, resources) is read at open. Reports the
// time per page of structure loaded for 100- and 1,000-page packages.
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

namespace {

void open_package(benchmark::State &state)
{
    const int pages = static_cast<int>(state.range(0));
    qel::test::TempDir dir;
    const std::string path = dir.file("bench.ofd");
    qel::test::OfdFixture::a4(pages).write(path);
    core_session *session = dllVelinMInit();

    for (auto _ : state) {
        dllVelinMOpen(session, path.c_str());
        if (dllVelinMPageCount(session) != pages)
            state.SkipWithError("the package did not open with every page");
        dllVelinMClose(session);
    }
    dllVelinMExit(&session);
    state.counters["per_page"] =
        benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(open_package)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
