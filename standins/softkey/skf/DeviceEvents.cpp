// SKF_WaitForDevEvent and SKF_CancelWaitForDevEvent: the wait compares the plug
// markers of the store with the library's view every 10 ms.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "DeviceEvents.h"
#include "SoftKey.h"

namespace fs = std::filesystem;

namespace qel::softkey {

namespace {

// While no event is found, each wait takes a new snapshot at this pace and releases the lock
// between rounds.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Process-wide watch state; every field is read and written only while lock is held.
struct Watch {
    std::mutex lock;
    std::condition_variable cancelled;
    fs::path store;
    bool watching = false;
    std::map<std::string, std::string> plugged; // device name -> plug id, as last reported
    // The number of SKF_WaitForDevEvent calls now inside the wait loop; it decides whether a
    // cancel wakes them or is held for the next wait.
    int waiters = 0;
    // Each cancel that finds waiters bumps this value. A wait remembers the value it started with
    // and stops once it differs, so a cancel ends only the waits already running.
    unsigned cancelGeneration = 0;
    bool cancelPending = false; // a cancel that came while nobody waited
};

// Never destroyed: a wait may still be blocked in it at exit.
Watch &TheWatch()
{
    static Watch *watch = new Watch;
    return *watch;
}

// Maps each key the store shows as present for this library's kind to its plug id.
std::map<std::string, std::string> Snapshot(const fs::path &store)
{
    std::map<std::string, std::string> keys;
    for (PresentKey &key : PresentKeys(store, kLibraryKind))
        keys.emplace(std::move(key.name), std::move(key.plugId));
    return keys;
}

void Look(Watch &watch)
{
    fs::path store = StoreFolder();
    // A new store folder gets a fresh view, so keys already in it are not reported as insertions.
    if (!watch.watching || store != watch.store) {
        watch.store = store;
        watch.plugged = Snapshot(store);
        watch.watching = true;
    }
}

struct Event {
    std::string name;
    std::string plugId;
    ULONG kind;
};

// The next change against the view: pulls (also a key pulled and plugged again) first.
std::optional<Event> NextEvent(const Watch &watch)
{
    // Example: view {A:1}, store {A:2, B:3}. A is first reported removed with id 1; once that is
    // applied, the next calls report A inserted with id 2, then B with id 3, in map order.
    std::map<std::string, std::string> now = Snapshot(watch.store);
    for (const auto &[name, id] : watch.plugged) {
        auto it = now.find(name);
        if (it == now.end() || it->second != id)
            return Event{name, id, DEV_EVENT_REMOVED};
    }
    for (const auto &[name, id] : now)
        if (!watch.plugged.count(name))
            return Event{name, id, DEV_EVENT_INSERTED};
    return std::nullopt;
}

// Moves the view by exactly one event, so each event is reported once.
void Apply(Watch &watch, const Event &event)
{
    if (event.kind == DEV_EVENT_REMOVED)
        watch.plugged.erase(event.name);
    else
        watch.plugged[event.name] = event.plugId;
}

} // namespace

void StartWatching()
{
    Watch &watch = TheWatch();
    std::lock_guard<std::mutex> guard(watch.lock);
    Look(watch);
}

} // namespace qel::softkey

using namespace qel::softkey;

extern "C" ULONG SKF_WaitForDevEvent(LPSTR szDevName, ULONG *pulDevNameLen, ULONG *pulEvent)
{
    if (!szDevName || !pulDevNameLen || !pulEvent)
        return SAR_INVALIDPARAMERR;
    try {
        Watch &watch = TheWatch();
        std::unique_lock<std::mutex> lock(watch.lock);
        // A cancel that came while no one waited ends this wait at once and is used up.
        if (watch.cancelPending) {
            watch.cancelPending = false;
            return SAR_NOT_EVENTERR;
        }
        const unsigned generation = watch.cancelGeneration;
        ++watch.waiters;
        // Lowers the waiter count on every way out, exceptions included.
        struct Leave {
            Watch &watch;
            ~Leave() { --watch.waiters; }
        } leave{watch};
        for (;;) {
            // Checks the store folder on each round, so a change of store resets the view.
            Look(watch);
            if (std::optional<Event> event = NextEvent(watch)) {
                ULONG needed = static_cast<ULONG>(event->name.size() + 1);
                // On a short buffer the event is not applied, so the next call reports the same
                // event again. The needed length counts the terminating zero.
                if (*pulDevNameLen < needed) {
                    *pulDevNameLen = needed;
                    return SAR_BUFFER_TOO_SMALL;
                }
                Apply(watch, *event);
                std::memcpy(szDevName, event->name.c_str(), needed);
                *pulDevNameLen = needed;
                *pulEvent = event->kind;
                return SAR_OK;
            }
            // wait_for releases the lock for up to 10 ms; true means a cancel arrived after this
            // wait began.
            if (watch.cancelled.wait_for(lock, kPollInterval, [&] { return watch.cancelGeneration != generation; }))
                return SAR_NOT_EVENTERR;
        }
    } catch (...) {
        return SAR_UNKNOWNERR;
    }
}

extern "C" ULONG SKF_CancelWaitForDevEvent()
{
    Watch &watch = TheWatch();
    std::lock_guard<std::mutex> guard(watch.lock);
    // With waiters present, all current ones are woken; otherwise the cancel is remembered for the
    // next wait.
    if (watch.waiters > 0) {
        ++watch.cancelGeneration;
        watch.cancelled.notify_all();
    } else {
        watch.cancelPending = true;
    }
    return SAR_OK;
}
