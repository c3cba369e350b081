// The replaced global operator new behind AllocationLimit: allocations come
// from malloc and count down the calling thread's allowance.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations the calling thread may still make; -1: no limit.
thread_local long allowance = -1;
// Allocations refused to the calling thread so far.
thread_local unsigned long refusals = 0;

void *Allocate(std::size_t size)
{
    if (allowance == 0) {
        ++refusals;
        throw std::bad_alloc();
    }
    if (allowance > 0)
        --allowance;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *AllocateOrNull(std::size_t size) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace

void *operator new(std::size_t size)
{
    return Allocate(size);
}
void *operator new[](std::size_t size)
{
    return Allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return AllocateOrNull(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return AllocateOrNull(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace qel::test {

AllocationLimit::AllocationLimit(long allowed) : before_(allowance), refusalsBefore_(refusals)
{
    allowance = allowed;
}

bool AllocationLimit::Refused() const
{
    return refusals != refusalsBefore_;
}

AllocationLimit::~AllocationLimit()
{
    allowance = before_;
}

} // namespace qel::test
