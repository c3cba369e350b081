// The seal library's exports when C++ fails inside them: this program
// replaces operator new so that a test can make the n-th allocation of the
// calling thread, and every one after it, fail. Each export must answer its
// failure with the last error set, never let the exception reach its C caller,
// and leave the library usable once memory is back.
#include "SealKit.h"
#include "Tessra2.h"
#include "errors/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

namespace {

// Allocations the calling thread may still make; -1: no limit.
thread_local long allowance = -1;

void* Allocate(std::size_t size)
{
    if (allowance == 0)
        throw std::bad_alloc();
    if (allowance > 0)
        --allowance;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using kit::Bytes;

constexpr long kEnoughAllocations = 100000;

// Runs call with 0, 1, 2, ... allocations allowed until it succeeds. Every
// failed run must answer 0, and the first one (no allocation at all) with the
// memory error as the last error.
void ExpectFailsCleanlyAtEveryAllocation(const char* what, const std::function<int()>& call)
{
    SCOPED_TRACE(what);
    for (long allowed = 0; allowed < kEnoughAllocations; ++allowed) {
        allowance = allowed;
        const int result = call();
        allowance = -1;
        if (result == 1) {
            EXPECT_GT(allowed, 0) << "the call allocates nothing";
            return;
        }
        ASSERT_EQ(result, 0) << allowed << " allocations";
        if (allowed == 0) {
            EXPECT_EQ(GetErrCode(), seal::SKF_MEMORY_ERROR);
        }
    }
    ADD_FAILURE() << "never succeeded";
}

class TessraFault : public ::testing::Test {
protected:
    kit::SealWorld world;
};

TEST_F(TessraFault, VerifyingAndReadingAnswerTheMemoryError)
{
    const Bytes signature = world.Signature(world.DefaultSignatureSpec());
    const Bytes digest = world.DefaultSignatureSpec().dataHash;
    const char* sig = reinterpret_cast<const char*>(signature.data());
    const int length = static_cast<int>(signature.size());
    ExpectFailsCleanlyAtEveryAllocation("VerifySignFromHash", [&] {
        return VerifySignFromHash(sig, length, digest.data(), static_cast<int>(digest.size()), 1);
    });
    ExpectFailsCleanlyAtEveryAllocation("VerifyCertInSignature", [&] {
        CertInfo cert = {};
        SealInfo info = {};
        return VerifyCertInSignature(sig, length, 1, &cert, &info);
    });
}

} // namespace
