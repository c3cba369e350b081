// The PIN tries a key has left, asked of the software key by serial across
// both device kinds: the count the key keeps, never spent by asking.
#include "keys/pins/KeyPinTries.h"
#include "standins/softkey/store/PinRecord.h"
#include "tests/seal/kit/KeyKit.h"

#include <gtest/gtest.h>

namespace {

using qel::keys::key_pin_tries;

// Spends one try by verifying the PIN "00000000" against the key in this device folder. The test's
// counts show that PIN is refused, and retries and master only receive output.
void spend_a_try(const qel::kit::KeyStore &store, const std::string &device)
{
    const qel::softkey::KeyFolder key(store.Folder(), device);
    ULONG retries = 0;
    qel::softkey::SecretKey master;
    qel::softkey::VerifyPin(key, key.PlugId(), "00000000", &retries, master);
}

TEST(KeyPinTries, TheTriesLeftOfTheKeyWithTheSerial)
{
    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    qel::kit::KeySetup plain, display;
    display.serial = "K0002";
    display.kind = qel::softkey::DeviceKind::display;
    display.maxRetries = 5;
    store.Provision(world, plain);
    const std::string shown = store.Provision(world, display);

    // Asking three times still shows 5 of 5, so querying the count does not spend a try.
    for (int asked = 0; asked < 3; ++asked) {
        const auto tries = key_pin_tries("K0002");
        ASSERT_TRUE(tries);
        EXPECT_EQ(tries->left, 5u);
        EXPECT_EQ(tries->most, 5u);
    }
    spend_a_try(store, shown);
    spend_a_try(store, shown);
    EXPECT_EQ(key_pin_tries("K0002")->left, 3u);
    EXPECT_EQ(qel::keys::key_pin_tries_left("K0002"), 3);
    // The plain setup gets serial K0001 and 10 tries by default, and its count is kept apart from
    // K0002's.
    EXPECT_EQ(key_pin_tries("K0001")->left, 10u) << "the other key keeps its own";

    EXPECT_FALSE(key_pin_tries("K0009"));
    EXPECT_FALSE(key_pin_tries(""));
    // Once the key is pulled, both queries for its serial find nothing.
    store.Pull(shown);
    EXPECT_FALSE(key_pin_tries("K0002")) << "a pulled key says nothing";
    EXPECT_FALSE(qel::keys::key_pin_tries_left("K0002"));
}

} // namespace
