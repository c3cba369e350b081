// Hostile OFD packages (the table the hostile-package test checks for its
// memory budget) opened and walked as a reader does: pages loaded,
// signatures listed and verified, page 1 drawn. Each must be refused well
// within 2 s.
#include "fuzz/document_probe.h"
#include "tests/core/ofd/hostile_packages.h"

#include <benchmark/benchmark.h>

namespace {

void refuse_package(benchmark::State &state, const qel::test::HostileCase *hostile)
{
    const std::string bytes = hostile->package();
    for (auto _ : state)
        probe_ofd_package(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    state.counters["package_bytes"] = static_cast<double>(bytes.size());
}

const int registered = [] {
    for (const qel::test::HostileCase &hostile : qel::test::hostile_packages())
        benchmark::RegisterBenchmark(hostile.name, refuse_package, &hostile)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
