// The seal library's exports when C++ fails inside them: the n-th allocation
// of the calling thread, and every one after it, fails. Each export must
// answer its failure with the last error set, never let the exception reach
// its C caller, and leave the library usable once memory is back.
#include "tests/seal/kit/SealKit.h"
#include "seal/interface/Tessra2.h"
#include "seal/errors/ErrorCodes.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using qel::kit::Bytes;

// Every failed run must answer 0, and the first one (no allocation at all)
// with the memory error as the last error.
void ExpectFailsCleanlyAtEveryAllocation(const char *what, const std::function<int()> &call)
{
    qel::test::FailEachAllocationInTurn(what, call, [](int result, long allowed) {
        if (result == 1)
            return true;
        EXPECT_EQ(result, 0) << allowed << " allocations";
        if (allowed == 0) {
            EXPECT_EQ(GetErrCode(), qel::seal::SKF_MEMORY_ERROR);
        }
        return false;
    });
}

class TessraFault : public ::testing::Test {
protected:
    qel::kit::SealWorld world;
};

TEST_F(TessraFault, VerifyingAndReadingAnswerTheMemoryError)
{
    const Bytes signature = world.Signature(world.DefaultSignatureSpec());
    const Bytes digest = world.DefaultSignatureSpec().dataHash;
    const char *sig = reinterpret_cast<const char *>(signature.data());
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
