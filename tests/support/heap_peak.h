// The peak of the live heap over a stretch of code, measured through the
// sanitizer allocator's hooks; unavailable in builds without a sanitizer.
#pragma once

#include <cstddef>

namespace qel::test {

class HeapPeak {
public:
    // Starts measuring from the heap as it is now.
    HeapPeak();
    ~HeapPeak();
    HeapPeak(const HeapPeak &) = delete;
    HeapPeak &operator=(const HeapPeak &) = delete;

    static bool available();
    // Most bytes allocated at once beyond those live at the start.
    size_t bytes() const;
};

} // namespace qel::test
