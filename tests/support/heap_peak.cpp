#include "heap_peak.h"

#include <atomic>
#include <cstdint>

// Weak, so that builds without a sanitizer link and report no measure.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *)) __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *) __attribute__((weak));
extern "C" int __sanitizer_get_ownership(const volatile void *) __attribute__((weak));

namespace qel::test {
namespace {

std::atomic<bool> measuring{false};
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};

void on_malloc(const volatile void *, size_t size)
{
    if (!measuring.load(std::memory_order_relaxed))
        return;
    int64_t now = live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now))
        ;
}

// Blocks allocated before the start are freed against the same count:
// the live figure may go below zero, the peak stays right. A block freed
// twice is left for the sanitizer to report.
void on_free(const volatile void *pointer)
{
    if (pointer && measuring.load(std::memory_order_relaxed) && __sanitizer_get_ownership(pointer))
        live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(pointer)));
}

} // namespace

bool HeapPeak::available()
{
    return __sanitizer_install_malloc_and_free_hooks != nullptr && __sanitizer_get_allocated_size != nullptr &&
           __sanitizer_get_ownership != nullptr;
}

HeapPeak::HeapPeak()
{
    static const bool installed = available() && __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)installed;
    live = 0;
    peak = 0;
    measuring = true;
}

HeapPeak::~HeapPeak()
{
    measuring = false;
}

size_t HeapPeak::bytes() const
{
    return static_cast<size_t>(peak.load());
}

} // namespace qel::test
