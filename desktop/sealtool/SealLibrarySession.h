// The seal tool's session with the seal library: opened once, it reports
// every key plugged in or pulled out into a queue that the window's timer
// empties; closing it stops the reports.
#ifndef QEL_DESKTOP_SEAL_LIBRARY_SESSION_H
#define QEL_DESKTOP_SEAL_LIBRARY_SESSION_H

#include "seal/records/CertInfo.h"

#include <deque>
#include <mutex>
#include <optional>

namespace qel::desktop {

// A key event as the seal library reported it: a copy of its record (the
// key's serial number in the first bytes) and whether the key came.
struct KeyEvent {
    CertInfo record;
    bool inserted;
};

class SealLibrarySession {
public:
    SealLibrarySession() = default;
    ~SealLibrarySession();
    SealLibrarySession(const SealLibrarySession &) = delete;
    SealLibrarySession &operator=(const SealLibrarySession &) = delete;

    // Starts the seal library with the caller identifier it expects; the
    // keys already present are queued before it returns. False when the
    // library refused (or was started already).
    bool Open();
    bool IsOpen() const { return open_; }
    // Stops the library's reports and drops what is queued.
    void Close();

    // The oldest queued event; called from the window's thread.
    std::optional<KeyEvent> Take();
    // Events are queued.
    bool Pending();

private:
    // Runs on the library's device-watch thread, and on the opening thread
    // for the keys present at start: queues a copy and returns.
    static void OnSealLibraryEvent(CertInfo *record, int event, void *user);

    bool open_ = false;
    std::mutex lock_;
    std::deque<KeyEvent> events_;
};

} // namespace qel::desktop

#endif
