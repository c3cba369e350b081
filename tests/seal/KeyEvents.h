// A host of the seal library's key callback: records every event with a copy
// of its record and the thread it ran on, and waits for a number of them.
#ifndef QEL_TESTS_SEAL_KEY_EVENTS_H
#define QEL_TESTS_SEAL_KEY_EVENTS_H

#include "seal/interface/Tessra2.h"
#include "seal/interface/CallerIdentifier.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct KeyEvent {
    int event = -1;
    CertInfo record = {};
    std::thread::id thread;

    std::string Serial() const { return std::string(record.keySerial, strnlen(record.keySerial, 20)); }
};

class KeyEvents {
public:
    static void Callback(CertInfo *record, int event, void *user)
    {
        auto *self = static_cast<KeyEvents *>(user);
        KeyEvent copy;
        copy.event = event;
        std::memcpy(&copy.record, record, sizeof copy.record);
        copy.thread = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            self->events_.push_back(copy);
        }
        self->changed_.notify_all();
    }

    int Init() { return InitTessraCtx(&KeyEvents::Callback, qel::seal::DEFAULT_CALLER_ID, this); }

    // True when done(events) held within timeout.
    template <class Done>
    bool WaitUntil(Done &&done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, timeout, [&] { return done(events_); });
    }
    bool WaitFor(size_t count)
    {
        return WaitUntil([count](const auto &e) { return e.size() >= count; });
    }

    std::vector<KeyEvent> Events() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return events_.size();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<KeyEvent> events_;
};

#endif
