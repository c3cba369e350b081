// KeyManager: the present USB keys by device name, kept current by one
// device-watch thread, and the library lock under which every key operation
// and every key event runs. Keys of the plain kind are enumerated and
// watched; keys of the display kind are enumerated at start only.
#ifndef QEL_SEAL_KEY_MANAGER_H
#define QEL_SEAL_KEY_MANAGER_H

#include "CUKey.h"
#include "seal/records/CertInfo.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qel::seal {

// The host's key callback: event 1 with the CertInfo of a key found or
// plugged in, event 0 with a record holding only the serial number of a key
// pulled out. The record is valid during the call only.
using KeyCallback = void (*)(CertInfo *record, int event, void *user);

inline constexpr uint32_t PLAIN_KEY_VENDOR = 0x22FB, PLAIN_KEY_PRODUCT = 0x1611;
inline constexpr uint32_t DISPLAY_KEY_VENDOR = 0x1780, DISPLAY_KEY_PRODUCT = 0x0410;
// Pause of the watch thread after each handled event and each failed wait.
inline constexpr auto WATCH_PAUSE = std::chrono::milliseconds(8);

class KeyManager {
public:
    KeyManager() = default;
    KeyManager(const KeyManager &) = delete;
    KeyManager &operator=(const KeyManager &) = delete;

    // The library lock (recursive): held by every key operation and by the
    // watch thread from reading a plugged-in key, or finding a pulled-out
    // one, until the callback returns.
    std::recursive_mutex &Lock() { return lock_; }

    // Enumerates both kinds into the map, reports every key in map order with
    // event 1 on the calling thread (without the lock) and starts watching.
    // false, and nothing done, while a watch started earlier has not stopped.
    bool Start(KeyCallback callback, void *user);
    // Cancels the device waits, empties the map and ends the watch thread:
    // joined, unless this is the watch thread (from inside a callback), which
    // then ends after the callback returns. No callback runs after Stop.
    void Stop();

    // Under Lock().
    bool Empty() const { return keys_.empty(); }
    // The first key in map order whose serial number is serial; null when none.
    std::shared_ptr<CSigUKey> FindBySerial(const char *serial) const;

private:
    using KeyMap = std::map<std::string, std::shared_ptr<CSigUKey>>;

    void Open(uint32_t vendorId, uint32_t productId);
    void Watch(std::shared_ptr<std::atomic<bool>> stop, uint32_t vendorId, uint32_t productId);
    // Under the lock; false when the event was not reported.
    bool OnPlugged(HWUKeyCmd &watcher, const std::string &name, uint32_t vendorId, uint32_t productId);
    bool OnPulled(const std::string &name);

    std::recursive_mutex lock_;
    KeyMap keys_;
    // Keys pulled out, kept until their name is plugged in again or the
    // watch stops: a signature one of them handed out just before may still
    // be being copied by a caller that no longer holds the lock.
    KeyMap pulled_;
    KeyCallback callback_ = nullptr;
    void *user_ = nullptr;

    std::mutex lifecycle_; // the watch thread and its stop flag
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread watch_;
};

} // namespace qel::seal

#endif
