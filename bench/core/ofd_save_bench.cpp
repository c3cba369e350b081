// Saving an OFD package of 1,000 entries holding 50 MB of media through
// dllVelinM, against zip -r -9 of the same files; prints both rates and
// their ratio (target: at most 0.3). The package is deflated as this system
// writes it, so each save finds its entries as a later save of it would.
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "bench/common/rate_reporter.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kPages = 50;
constexpr int kMediaFiles = 1000 - 2 - kPages; // beside OFD.xml and Document.xml
constexpr size_t kMediaBytes = 50u << 20;

// Half the media files are noise like compressed pictures, half compress
// about twofold.
std::string media(int index, size_t length)
{
    std::string bytes(length, '\0');
    uint32_t x = 2654435761u * static_cast<uint32_t>(index + 1);
    const unsigned mask = index % 2 ? 0xFF : 0x0F;
    for (char &c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>((x >> 24) & mask);
    }
    return bytes;
}

struct Fixture {
    qel::test::TempDir dir;
    std::string package = dir.file("media.ofd");
    std::string folder = dir.file("files");
    size_t bytes = 0;

    Fixture()
    {
        qel::test::OfdFixture fixture = qel::test::OfdFixture::a4(kPages);
        for (int i = 0; i < kMediaFiles; i++)
            fixture.set("Doc_0/Res/media_" + std::to_string(i) + ".bin", media(i, kMediaBytes / kMediaFiles));
        fixture.write(dir.file("stored.ofd")); // MuPDF's ZIP writer stores every entry
        core_session *session = dllVelinMInit();
        dllVelinMOpen(session, dir.file("stored.ofd").c_str());
        if (dllVelinMSaveX(session, package.c_str(), 0) != 0)
            std::fprintf(stderr, "cannot deflate the package\n");
        dllVelinMClose(session);
        dllVelinMExit(&session);
        bytes = qel::test::read_file(package).size();
        if (std::system(("unzip -q '" + package + "' -d '" + folder + "'").c_str()) != 0)
            std::fprintf(stderr, "cannot unpack the package for zip\n");
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void save_package(benchmark::State &state)
{
    std::string out = fixture().dir.file("saved.ofd");
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, fixture().package.c_str());
    for (auto _ : state)
        if (dllVelinMSaveX(session, out.c_str(), 0) != 0)
            state.SkipWithError("the save failed");
    dllVelinMClose(session);
    dllVelinMExit(&session);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMediaBytes));
}

void zip_r_9(benchmark::State &state)
{
    std::string out = fixture().dir.file("zipped.zip");
    std::string command = "cd '" + fixture().folder + "' && rm -f '" + out + "' && zip -r -9 -q '" + out + "' .";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zip failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMediaBytes));
}

BENCHMARK(save_package)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(zip_r_9)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    qel::bench::RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double save = reporter.rate("save_package");
    double zip = reporter.rate("zip_r_9");
    if (save > 0 && zip > 0)
        std::printf("save: %.1f MB/s, zip -r -9: %.1f MB/s, time ratio save / zip: %.2f (target <= 0.3)\n", save / 1e6,
                    zip / 1e6, zip / save);
    benchmark::Shutdown();
    return 0;
}
