// A first-in first-out queue that one thread fills and another empties.
#ifndef QEL_DESKTOP_LOCKED_QUEUE_H
#define QEL_DESKTOP_LOCKED_QUEUE_H

#include <deque>
#include <mutex>
#include <optional>

namespace qel::desktop {

template <typename T>
class LockedQueue {
public:
    void Push(T item)
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }

    // The oldest item, or nothing when the queue is empty.
    std::optional<T> Take()
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    void Clear()
    {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<T> items_;
};

} // namespace qel::desktop

#endif
