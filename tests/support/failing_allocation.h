// Allocation failures on demand, for the tests of our exported functions. A
// program that links this has the global operator new replaced, so that a
// test can make the calling thread's allocations fail after a given number
// and so walk a call through every point where it allocates. The replacement
// is program-wide: give such tests a program of their own.
#pragma once

#include <gtest/gtest.h>

namespace qel::test {

// While it lives, the calling thread may make `allowed` more allocations;
// every one after them fails (std::bad_alloc, or null from the nothrow forms).
// Other threads allocate as usual.
class AllocationLimit {
public:
    explicit AllocationLimit(long allowed);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit &) = delete;
    AllocationLimit &operator=(const AllocationLimit &) = delete;

    // Whether an allocation has failed under this limit.
    bool Refused() const;

private:
    long before_;
    unsigned long refusalsBefore_;
};

inline constexpr long kEnoughAllocations = 100000;

// Runs call() with 0, 1, 2, ... allocations allowed to the calling thread,
// until finished(result, allowed) says the call ran to its end. For the runs
// before that, finished checks that the result is the call's failure answer.
// The run with none allowed must not finish (a call that allocates nothing
// proves nothing), and a run in which no allocation failed must. call's
// result must be a value that copies without allocating (an int, a pointer).
template <class Call, class Finished>
void FailEachAllocationInTurn(const char *what, Call &&call, Finished &&finished)
{
    SCOPED_TRACE(what);
    for (long allowed = 0; allowed < kEnoughAllocations; ++allowed) {
        bool refused = false;
        const auto result = [&] {
            const AllocationLimit limit(allowed);
            const auto answer = call();
            refused = limit.Refused();
            return answer;
        }();
        if (finished(result, allowed)) {
            EXPECT_GT(allowed, 0) << "the call allocates nothing";
            return;
        }
        if (::testing::Test::HasFatalFailure())
            return;
        if (!refused) {
            ADD_FAILURE() << "the call did not finish although no allocation failed";
            return;
        }
    }
    ADD_FAILURE() << "never finished";
}

} // namespace qel::test
