// Latency from plugging a software key in to the seal library's key callback
// (device event, DEVINFO and certificate read, CertInfo, callback), beside
// the bare device event of the same key library; and from pulling it out to
// the removal callback. Prints the library's share on top of the device.
#include "tests/seal/KeyEvents.h"
#include "tests/seal/kit/KeyKit.h"
#include "seal/keys/HWUKeyCmd.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Untimed pause before each timed plug or pull, longer than the watch
// thread's pause after an event, so that every event meets an idle watcher.
constexpr auto kSettle = std::chrono::milliseconds(20);

struct Key {
    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    std::string name;

    Key()
    {
        qel::kit::KeySetup setup;
        setup.plugged = false;
        name = store.Provision(world, setup);
    }
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double meanDevice = 0, meanLibrary = 0;

// A thread blocked in the device library's wait, as the watch thread is,
// counting the plug and pull events it receives.
void DeviceEvent(benchmark::State &state)
{
    Key key;
    qel::seal::HWUKeyCmd command(Tokix::GetTokixInstance(qel::kit::kPlainVendor, qel::kit::kPlainProduct));
    qel::seal::CUkeyDesc none;
    std::string text;
    command.Enumerate(none, text); // the device library's first look
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        while (!stop.load()) {
            std::string name;
            uint32_t vendor = 0, product = 0, event = 0;
            if (command.WaitForDeviceEvent(name, vendor, product, event) == 0)
                received.fetch_add(1);
        }
    });
    auto waitFor = [&](int count) {
        for (int i = 0; i < 5000 && received.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return received.load() >= count;
    };
    double total = 0;
    int expected = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(kSettle);
        const auto start = Clock::now();
        key.store.Plug(key.name);
        if (!waitFor(++expected)) {
            state.SkipWithError("no plug event");
            break;
        }
        const double took = Seconds(Clock::now() - start);
        state.SetIterationTime(took);
        total += took;
        key.store.Pull(key.name);
        waitFor(++expected);
    }
    stop.store(true);
    command.CancelWaitForDeviceEvent(text);
    waiter.join();
    meanDevice = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
}

template <int Event>
void KeyCallback(benchmark::State &state)
{
    Key key;
    KeyEvents events;
    if (events.Init() != 1) {
        state.SkipWithError("InitTessraCtx failed");
        return;
    }
    double total = 0;
    size_t expected = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(kSettle);
        auto start = Clock::now();
        key.store.Plug(key.name);
        if (!events.WaitFor(++expected)) {
            state.SkipWithError("no plug callback");
            break;
        }
        double took = Seconds(Clock::now() - start);
        std::this_thread::sleep_for(kSettle);
        start = Clock::now();
        key.store.Pull(key.name);
        if (!events.WaitFor(++expected)) {
            state.SkipWithError("no pull callback");
            break;
        }
        if (Event == 0)
            took = Seconds(Clock::now() - start);
        state.SetIterationTime(took);
        total += took;
    }
    DeInitTessraCtx();
    if (Event == 1)
        meanLibrary = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
}

BENCHMARK(DeviceEvent)->Name("PlugToDeviceEvent")->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyCallback<1>)->Name("PlugToKeyCallback")->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyCallback<0>)->Name("PullToKeyCallback")->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (meanDevice > 0 && meanLibrary > 0)
        std::printf("plug to key callback %.2f ms, plug to the bare device event %.2f ms, difference %.2f ms\n",
                    meanLibrary * 1e3, meanDevice * 1e3, (meanLibrary - meanDevice) * 1e3);
    return 0;
}
