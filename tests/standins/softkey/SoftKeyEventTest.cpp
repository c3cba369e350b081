// Plug and pull events for a waiting thread, and cancelling a wait.
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

#include "SoftKeyFixture.h"

using namespace qel::softkey::test;
using namespace std::chrono_literals;

namespace {

struct DeviceEvent {
    ULONG result;
    std::string name;
    ULONG event;
};

DeviceEvent WaitForEvent(Tokix &tokix)
{
    char name[64] = {};
    ULONG length = sizeof name, event = 0;
    ULONG result = tokix.SKF_WaitForDevEvent(name, &length, &event);
    // On success length counts the terminator, so length - 1 characters form the name. On failure
    // the name is left empty.
    return {result, std::string(name, result == SAR_OK ? length - 1 : 0), event};
}

class SoftKeyEventTest : public SoftKeyTest {
protected:
    // Each test starts from one pulled key, so plugging it is the first change.
    SoftKeyEventTest()
    {
        auto spec = Spec("0001");
        spec.plugged = false;
        name = Create(spec);
        ULONG size = 0;
        // The library counts events from its first look at the store.
        plain->SKF_EnumDev(TRUE, nullptr, &size);
    }
    std::string name;
};

TEST_F(SoftKeyEventTest, WaitingThreadSeesPlugAndPull)
{
    // The wait runs on its own thread, and the pause lets it block before the key is plugged, so a
    // waiting caller receives the event.
    auto waiting = std::async(std::launch::async, [&] { return WaitForEvent(*plain); });
    std::this_thread::sleep_for(50ms);
    qel::softkey::PlugKey(store, name);
    DeviceEvent plugged = waiting.get();
    EXPECT_EQ(plugged.result, SAR_OK);
    EXPECT_EQ(plugged.event, ULONG(DEV_EVENT_INSERTED));
    EXPECT_EQ(plugged.name, name);

    waiting = std::async(std::launch::async, [&] { return WaitForEvent(*plain); });
    std::this_thread::sleep_for(50ms);
    qel::softkey::PullKey(store, name);
    DeviceEvent pulled = waiting.get();
    EXPECT_EQ(pulled.result, SAR_OK);
    EXPECT_EQ(pulled.event, ULONG(DEV_EVENT_REMOVED));
    EXPECT_EQ(pulled.name, name);
}

TEST_F(SoftKeyEventTest, ChangesBetweenWaitsAreNotLost)
{
    auto other = Spec("0002", qel::softkey::DeviceKind::display);
    Create(other); // another kind: not this library's event
    // Plug, pull and plug happen before any wait, and the first wait must still report the key as
    // inserted.
    qel::softkey::PlugKey(store, name);
    qel::softkey::PullKey(store, name);
    qel::softkey::PlugKey(store, name);
    // A pull and plug seen as one change is still reported as both.
    DeviceEvent first = WaitForEvent(*plain);
    EXPECT_EQ(first.event, ULONG(DEV_EVENT_INSERTED));
    qel::softkey::PullKey(store, name);
    qel::softkey::PlugKey(store, name);
    DeviceEvent second = WaitForEvent(*plain);
    // Removal and then insertion come from two separate waits, even though both changes happened
    // before the first of those waits.
    DeviceEvent third = WaitForEvent(*plain);
    EXPECT_EQ(second.event, ULONG(DEV_EVENT_REMOVED));
    EXPECT_EQ(third.event, ULONG(DEV_EVENT_INSERTED));
    EXPECT_EQ(third.name, name);
}

TEST_F(SoftKeyEventTest, CancelEndsABlockedWaitQuickly)
{
    auto waiting = std::async(std::launch::async, [&] { return WaitForEvent(*plain); });
    // After 100 ms the wait must still be blocked. The cancel then has to release it within 100 ms
    // and make it fail.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plain->SKF_CancelWaitForDevEvent(), SAR_OK);
    ASSERT_EQ(waiting.wait_for(1s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_NE(waiting.get().result, SAR_OK);
}

TEST_F(SoftKeyEventTest, CancelJustBeforeTheWaitEndsIt)
{
    // A cancel made while nobody waits is kept, and it ends the next wait at once.
    EXPECT_EQ(plain->SKF_CancelWaitForDevEvent(), SAR_OK);
    auto waiting = std::async(std::launch::async, [&] { return WaitForEvent(*plain); });
    ASSERT_EQ(waiting.wait_for(1s), std::future_status::ready);
    EXPECT_NE(waiting.get().result, SAR_OK);
    // The cancel is used up: the next wait sees the next event.
    qel::softkey::PlugKey(store, name);
    EXPECT_EQ(WaitForEvent(*plain).event, ULONG(DEV_EVENT_INSERTED));
}

TEST_F(SoftKeyEventTest, NameBufferTooSmallKeepsTheEvent)
{
    qel::softkey::PlugKey(store, name);
    char small[4];
    ULONG length = sizeof small, event = 0;
    // Four bytes are too short. Length comes back as the name length plus the terminator, and the
    // event stays queued, so the next wait returns the same name.
    EXPECT_EQ(plain->SKF_WaitForDevEvent(small, &length, &event), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, name.size() + 1);
    EXPECT_EQ(WaitForEvent(*plain).name, name);
}

} // namespace
