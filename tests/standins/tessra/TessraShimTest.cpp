// The older call forms of the seal library on the software key: start-up
// with its status word, and digests signed through the five-argument form
// that the seal library verifies.
#include "tests/seal/KeyEvents.h"
#include "tests/seal/kit/KeyKit.h"
#include "standins/tessra/Tessra.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::kit::Bytes;

// Provisions one key with serial K0001 before each test and calls DeInitTessraCtx after, so every
// test starts the library from scratch.
class TessraShim : public ::testing::Test {
protected:
    TessraShim()
    {
        qel::kit::KeySetup setup;
        setup.serial = "K0001";
        store.Provision(world, setup);
    }
    ~TessraShim() override { qel::tessra::DeInitTessraCtx(); }

    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    KeyEvents events;
};

TEST_F(TessraShim, StartUpWritesItsStatusWordAndReportsThePresentKeys)
{
    int status = -1;
    // With a caller identifier other than DEFAULT_CALLER_ID, start-up returns 0, writes 0 to the
    // status word and reports no key.
    EXPECT_EQ(qel::tessra::InitTessraCtx(&status, &KeyEvents::Callback, "not the caller identifier", &events), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(events.Count(), 0u);

    // With the expected identifier it returns 1, writes the same 1 to status, and calls the
    // callback once for K0001 with event 1 before returning.
    EXPECT_EQ(qel::tessra::InitTessraCtx(&status, &KeyEvents::Callback, qel::seal::DEFAULT_CALLER_ID, &events), 1);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(events.Count(), 1u) << "the present key is reported before the call returns";
    EXPECT_EQ(events.Events()[0].Serial(), "K0001");
    EXPECT_EQ(events.Events()[0].event, 1);
}

TEST_F(TessraShim, TheShortSigningFormSignsADigestUnderTheKeysSeal)
{
    // A null status pointer is accepted here.
    ASSERT_EQ(qel::tessra::InitTessraCtx(nullptr, &KeyEvents::Callback, qel::seal::DEFAULT_CALLER_ID, &events), 1);
    ASSERT_EQ(qel::tessra::SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);

    int expected = 0;
    // A null digest and a null signature pointer make this a size query. expected receives a bound
    // that the real signature's length must not exceed.
    ASSERT_EQ(qel::tessra::GetSignatureFromHash(nullptr, 32, nullptr, &expected, "K0001"), 1) << "size query";
    EXPECT_GT(expected, 0);

    const Bytes digest(32, 0x5A);
    char *signature = nullptr;
    int length = 0;
    ASSERT_EQ(qel::tessra::GetSignatureFromHash(digest.data(), 32, &signature, &length, "K0001"), 1);
    ASSERT_NE(signature, nullptr);
    EXPECT_LE(length, expected);
    // The signature verifies against its own digest; below, it fails against a digest that differs
    // in every byte.
    EXPECT_NE(qel::tessra::VerifySignFromHash(signature, length, digest.data(), 32, 1), 0);
    // The usage text "All_File" appears as plain bytes inside the signature.
    EXPECT_NE(std::string(signature, static_cast<size_t>(length)).find("All_File"), std::string::npos)
        << "the property text of the signed part";

    const Bytes other(32, 0x5B);
    EXPECT_EQ(qel::tessra::VerifySignFromHash(signature, length, other.data(), 32, 1), 0);
}

TEST_F(TessraShim, TheShortSigningFormRefusesWhatTessra2Refuses)
{
    ASSERT_EQ(qel::tessra::InitTessraCtx(nullptr, &KeyEvents::Callback, qel::seal::DEFAULT_CALLER_ID, &events), 1);
    ASSERT_EQ(qel::tessra::SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    // The buffer holds 33 bytes, so both 31 and 33 stay inside it; only 32 is accepted.
    const Bytes digest(33, 0x11);
    char *signature = nullptr;
    int length = 0;
    EXPECT_EQ(qel::tessra::GetSignatureFromHash(digest.data(), 31, &signature, &length, "K0001"), 0);
    EXPECT_EQ(qel::tessra::GetSignatureFromHash(digest.data(), 33, &signature, &length, "K0001"), 0);
    EXPECT_EQ(qel::tessra::GetSignatureFromHash(digest.data(), 32, &signature, &length, "K9999"), 0) << "no such key";
    // SetKeyPassword accepts a wrong PIN and returns 1. The mistake shows only at signing, which
    // then returns 0.
    ASSERT_EQ(qel::tessra::SetKeyPassword("87654321", "K0001"), 1);
    EXPECT_EQ(qel::tessra::GetSignatureFromHash(digest.data(), 32, &signature, &length, "K0001"), 0) << "wrong PIN";
}

} // namespace
