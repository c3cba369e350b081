// The seal library under concurrent use: keys plugged in and pulled out in a
// loop while other threads sign and verify, de-initialisation racing key
// events, and a process that exits with its watch thread still running.
#include "KeyEvents.h"
#include "tests/seal/kit/KeyKit.h"
#include "seal/interface/Tessra2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using qel::kit::Bytes;
using qel::kit::KeySetup;

// Counts events and calls back into the library from the callback, as a
// host may; any call after Stopped() is a fault.
struct CountingHost {
    static void Callback(CertInfo *record, int event, void *user)
    {
        auto *self = static_cast<CountingHost *>(user);
        if (self->stopped.load())
            self->late.fetch_add(1);
        IsNeedInputPassword(record->keySerial);
        (event == 1 ? self->plugged : self->pulled).fetch_add(1);
    }
    int Init() { return InitTessraCtx(&Callback, qel::seal::DEFAULT_CALLER_ID, this); }
    void Stop()
    {
        DeInitTessraCtx();
        stopped.store(true);
    }

    std::atomic<bool> stopped{false};
    std::atomic<int> late{0}, plugged{0}, pulled{0};
};

// Generous: the watch thread competes for the library's lock with busy
// signers, and a loaded machine may starve it for seconds.
bool WaitUntil(const std::atomic<int> &value, int target)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (value.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return value.load() >= target;
}

class TessraStress : public ::testing::Test {
protected:
    std::string Provision(const std::string &serial, bool plugged)
    {
        KeySetup setup;
        setup.serial = serial;
        setup.plugged = plugged;
        return store.Provision(world, setup);
    }

    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
};

TEST_F(TessraStress, PlugAndPullWhileOtherThreadsSignAndVerify)
{
    Provision("K0001", true);
    const std::string moving = Provision("K0002", false);
    CountingHost host;
    ASSERT_EQ(host.Init(), 1);
    ASSERT_EQ(host.plugged.load(), 1);

    std::atomic<bool> done{false};
    std::atomic<int> signedSteady{0}, failedSteady{0}, signedMoving{0}, badVerifications{0};
    auto signer = [&](const char *serial, std::atomic<int> &good, std::atomic<int> *bad) {
        for (unsigned char round = 0; !done.load(); ++round) {
            const Bytes digest(32, round);
            char *out = nullptr;
            int length = 0;
            Bytes signature;
            SetKeyPassword(qel::kit::kKeyPin, serial);
            if (GetSignatureFromHash(0, 0, nullptr, digest.data(), 32, "All_File", &out, &length, serial) == 1)
                signature.assign(out, out + length); // copied before the lock is left by the next call
            if (signature.empty()) {
                if (bad)
                    bad->fetch_add(1);
                continue;
            }
            good.fetch_add(1);
            if (VerifySignFromHash(reinterpret_cast<const char *>(signature.data()), length, digest.data(), 32, 1) != 1)
                badVerifications.fetch_add(1);
            GetErrCode();
        }
    };
    std::thread steady(signer, "K0001", std::ref(signedSteady), &failedSteady);
    std::thread other(signer, "K0002", std::ref(signedMoving), nullptr);
    auto stopSigners = [&] {
        done.store(true);
        steady.join();
        other.join();
    };

    constexpr int kRounds = 12;
    bool eventsArrived = true;
    for (int i = 1; i <= kRounds && eventsArrived; ++i) {
        store.Plug(moving);
        eventsArrived = WaitUntil(host.plugged, 1 + i);
        EXPECT_TRUE(eventsArrived) << "plug " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * (i % 3)));
        store.Pull(moving);
        eventsArrived = eventsArrived && WaitUntil(host.pulled, i);
        EXPECT_TRUE(eventsArrived) << "pull " << i;
    }
    stopSigners();
    host.Stop();
    ASSERT_TRUE(eventsArrived);

    store.Plug(moving);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(host.late.load(), 0);
    EXPECT_EQ(host.plugged.load(), 1 + kRounds);
    EXPECT_EQ(host.pulled.load(), kRounds);
    EXPECT_GT(signedSteady.load(), 0);
    EXPECT_EQ(failedSteady.load(), 0) << "the key that stays is never disturbed";
    EXPECT_EQ(badVerifications.load(), 0);
}

TEST_F(TessraStress, DeInitRacingKeyEventsLeavesNoCallbackBehind)
{
    const std::string name = Provision("K0001", false);
    for (int round = 0; round < 8; ++round) {
        CountingHost host;
        ASSERT_EQ(host.Init(), 1);
        std::thread toggler([&] {
            for (int i = 0; i < 4; ++i) {
                store.Plug(name);
                std::this_thread::sleep_for(std::chrono::milliseconds(3 * i));
                store.Pull(name);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
        host.Stop();
        toggler.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(host.late.load(), 0) << "round " << round;
    }
}

TEST_F(TessraStress, ExitWithoutDeInitDoesNotCrash)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string name = Provision("K0001", true);
    EXPECT_EXIT(
        {
            CountingHost *host = new CountingHost; // the watch thread may use it until the end
            if (host->Init() != 1)
                std::_Exit(2);
            store.Pull(name);
            WaitUntil(host->pulled, 1);
            std::filesystem::remove_all(store.Folder()); // the fixture is not destroyed in this process
            std::filesystem::remove_all(world.dir.path());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
