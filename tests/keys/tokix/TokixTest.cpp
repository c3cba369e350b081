// Tokix: the device-kind table, the shared instances, the library folder
// setting and the forwarding results.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <stdlib.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>

#include "tests/standins/softkey/SoftKeyFixture.h"
#include "keys/tokix/Tokix.h"

using namespace qel::softkey::test;
using namespace std::chrono_literals;

namespace {

// Maps a plain function-pointer type returning ULONG to a tuple of its parameter types. The global
// declaration with the same name thereby supplies each member's argument list.
template <typename Fn>
struct Parameters;
template <typename... Args>
struct Parameters<ULONG (*)(Args...)> {
    using Tuple = std::tuple<Args...>;
};

// Calls every forwarding member with zeroed arguments, for the names the
// filter selects, and records each result by name.
template <typename Filter>
std::map<std::string, ULONG> CallEveryMember(Tokix &tokix, Filter filter)
{
    std::map<std::string, ULONG> results;
// For each entry, a value-initialised tuple of the global function's parameters is unpacked into
// the same-named member. Pointers become null and numbers zero, so no test data is needed per
// entry.
#define CALL_MEMBER(name, params, args)                                                                                \
    if (filter(#name)) {                                                                                               \
        typename Parameters<decltype(&::name)>::Tuple zeroed{};                                                        \
        results[#name] = std::apply([&](auto... a) { return tokix.name(a...); }, zeroed);                              \
    }
    // QEL_SKF_FUNCTIONS expands CALL_MEMBER once per forwarding entry it lists.
    QEL_SKF_FUNCTIONS(CALL_MEMBER)
#undef CALL_MEMBER
    return results;
}

// The first two vendor and product pairs get a library and their own interactive flag. An unlisted
// product, or a listed product under another vendor, gets no library.
TEST(TokixTest, KindTableChoosesLibraryAndFlag)
{
    UseSoftKeyLibraries();
    struct Case {
        uint32_t vendor, product;
        int interactive;
        bool library;
    } cases[] = {
        {0x22FB, 0x1611, 0, true},
        {0x1780, 0x0410, 1, true},
        {0x22FB, 0x1612, 0, false},
        {0x1780, 0x1611, 0, false},
    };
    for (const Case &c : cases) {
        std::shared_ptr<Tokix> tokix = Tokix::GetTokixInstance(c.vendor, c.product);
        EXPECT_EQ(tokix->GetVendorID(), c.vendor);
        EXPECT_EQ(tokix->GetProductID(), c.product);
        EXPECT_EQ(tokix->CanBeInteractive(), c.interactive);
        ULONG size = 0;
        // A null name buffer makes SKF_EnumDev only report a size. That is enough to tell a loaded
        // library from TOKIX_NO_LIBRARY.
        EXPECT_EQ(tokix->SKF_EnumDev(TRUE, nullptr, &size), c.library ? SAR_OK : TOKIX_NO_LIBRARY)
            << std::hex << c.vendor << "/" << c.product;
    }
}

TEST(TokixTest, UnknownKindAnswersEveryMemberWithNoLibrary)
{
    std::shared_ptr<Tokix> tokix = Tokix::GetTokixInstance(0x22FB, 0x1612);
    std::map<std::string, ULONG> results = CallEveryMember(*tokix, [](const char *) { return true; });
    // 89 is the number of entries the forwarding list produces, each answered with
    // TOKIX_NO_LIBRARY.
    EXPECT_EQ(results.size(), 89u);
    for (const auto &[name, result] : results)
        EXPECT_EQ(result, TOKIX_NO_LIBRARY) << name;
}

TEST(TokixTest, PlainLibraryLacksTheDisplayAndUnblockEntries)
{
    UseSoftKeyLibraries();
    std::shared_ptr<Tokix> tokix = Tokix::GetTokixInstance(0x22FB, 0x1611);
    // RTLD_NOLOAD returns a handle only if the library is already loaded, which shows the instance
    // loaded it. The handle also serves dlsym, and dlclose drops the extra reference.
    void *library = dlopen(QEL_SOFTKEY_DIR "/libUSK217_GM.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    // Only entries the library lacks are called: present ones would act on zeroed arguments.
    std::map<std::string, ULONG> results =
        CallEveryMember(*tokix, [&](const char *name) { return dlsym(library, name) == nullptr; });
    dlclose(library);
    // These four names must be among the entries missing from this library, and every missing
    // entry returns TOKIX_NO_ENTRY.
    for (const char *name : {"EPS_Dispaly", "EPS_ScanKey", "SKF_GenRemoteUnblockRequest", "SKF_RemoteUnblockPIN"})
        EXPECT_EQ(results.count(name), 1u) << name;
    for (const auto &[name, result] : results)
        EXPECT_EQ(result, TOKIX_NO_ENTRY) << name;
}

TEST(TokixTest, OneSharedInstancePerKindUnderRacingThreads)
{
    constexpr int kThreads = 8;
    // The barrier releases all eight threads together, so they race to create the instance for a
    // pair nobody has asked for yet.
    std::barrier start(kThreads);
    std::shared_ptr<Tokix> seen[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = Tokix::GetTokixInstance(0x0BAD, 0xCAFE);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const std::shared_ptr<Tokix> &instance : seen)
        EXPECT_EQ(instance, seen[0]);
    EXPECT_EQ(Tokix::GetTokixInstance(0x0BAD, 0xCAFE), seen[0]);
    // A later call for the same pair returns the same instance, while a different product gets
    // another one.
    EXPECT_NE(Tokix::GetTokixInstance(0x0BAD, 0xCAFF), seen[0]);
}

TEST(TokixTest, LibraryFolderComesFromTheSettingThenTheEnvironment)
{
    std::filesystem::path empty = std::filesystem::temp_directory_path();
    ULONG size = 0;

    // A folder without the library, once set, takes precedence, so loading fails even though tests
    // normally find the libraries.
    Tokix::SetLibraryFolder(empty.string());
    EXPECT_EQ(Tokix(0x22FB, 0x1611).SKF_EnumDev(TRUE, nullptr, &size), TOKIX_NO_LIBRARY);

    // An empty setting falls back to QEL_SKF_LIBRARY_DIR. UseSoftKeyLibraries afterwards restores
    // the folder that the other tests rely on.
    Tokix::SetLibraryFolder("");
    setenv("QEL_SKF_LIBRARY_DIR", QEL_SOFTKEY_DIR, 1);
    EXPECT_EQ(Tokix(0x22FB, 0x1611).SKF_EnumDev(TRUE, nullptr, &size), SAR_OK);
    unsetenv("QEL_SKF_LIBRARY_DIR");
    UseSoftKeyLibraries();
}

class TokixWaitTest : public SoftKeyTest {};

TEST_F(TokixWaitTest, WaitBlockedWhenItsInstanceGoesStillReturns)
{
    auto spec = Spec("0001", qel::softkey::DeviceKind::display);
    // The key starts unplugged, so the wait blocks until the key is plugged in later.
    spec.plugged = false;
    std::string name = Create(spec);
    auto tokix = std::make_unique<Tokix>(0x1780, 0x0410);
    ULONG size = 0;
    ASSERT_EQ(tokix->SKF_EnumDev(TRUE, nullptr, &size), SAR_OK);

    // entering is set just before the wait, and the 100 ms sleep makes it likely the wait has
    // begun before the instance is reset.
    std::atomic<bool> entering = false;
    ULONG result = 0, event = 0;
    // The raw pointer is captured because the unique_ptr is reset while this thread is still
    // inside the wait.
    std::thread waiter([&, raw = tokix.get()] {
        char device[64];
        ULONG length = sizeof device;
        entering = true;
        result = raw->SKF_WaitForDevEvent(device, &length, &event);
    });
    while (!entering)
        std::this_thread::yield();
    std::this_thread::sleep_for(100ms);
    tokix.reset(); // the instance goes while the wait is blocked in its library

    // Plugging the key must still end the wait with SAR_OK and an inserted event, even though the
    // instance that started the wait is gone.
    qel::softkey::PlugKey(store, name);
    waiter.join();
    EXPECT_EQ(result, SAR_OK);
    EXPECT_EQ(event, ULONG(DEV_EVENT_INSERTED));
}

} // namespace
