// The user PIN: verification with a retry counter, locking, change, and how it is stored.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "SoftKeyFixture.h"

using namespace softkey_test;
namespace fs = std::filesystem;

namespace {

class SoftKeyPinTest : public SoftKeyTest {
protected:
    SoftKeyPinTest() {
        auto spec = Spec("0001");
        spec.maxRetries = 3;
        name = Create(spec);
    }
    ULONG Change(OpenKey& key, const char* oldPin, const char* newPin, ULONG* retries) {
        std::string from = oldPin, to = newPin;
        return plain->SKF_ChangePIN(key.application, USER_TYPE, from.data(), to.data(), retries);
    }
    std::string name;
};

TEST_F(SoftKeyPinTest, WrongPinCountsDownThenLocks) {
    OpenKey key(*plain, name);
    struct Step {
        const char* pin;
        ULONG expected;
        ULONG retries;
    } steps[] = {
        {"87654321", SAR_PIN_INCORRECT, 2},
        {kPin, SAR_OK, 3},  // the right PIN restores every retry
        {"87654321", SAR_PIN_INCORRECT, 2},
        {"87654321", SAR_PIN_INCORRECT, 1},
        {"87654321", SAR_PIN_INCORRECT, 0},
        {kPin, SAR_PIN_LOCKED, 0},
    };
    for (const Step& step : steps) {
        ULONG retries = 99;
        EXPECT_EQ(key.VerifyPin(step.pin, &retries), step.expected) << step.pin;
        EXPECT_EQ(retries, step.retries) << step.pin;
    }
    // The lock is the key's, not the connection's.
    OpenKey again(*plain, name);
    EXPECT_EQ(again.VerifyPin(kPin), SAR_PIN_LOCKED);
}

TEST_F(SoftKeyPinTest, OnlyTheUserPinIsVerified) {
    OpenKey key(*plain, name);
    std::string pin = kPin;
    ULONG retries = 0;
    EXPECT_EQ(plain->SKF_VerifyPIN(key.application, ADMIN_TYPE, pin.data(), &retries), SAR_USER_TYPE_INVALID);
}

TEST_F(SoftKeyPinTest, ChangePin) {
    OpenKey key(*plain, name);
    ULONG retries = 0;
    EXPECT_EQ(Change(key, "00000000", "11112222", &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 2u);
    EXPECT_EQ(Change(key, kPin, "123", &retries), SAR_PIN_LEN_RANGE);
    EXPECT_EQ(key.VerifyPin(kPin), SAR_OK);
    EXPECT_EQ(Change(key, kPin, "11112222", &retries), SAR_OK);
    EXPECT_EQ(key.VerifyPin(kPin), SAR_PIN_INCORRECT);
    EXPECT_EQ(key.VerifyPin("11112222", &retries), SAR_OK);
    EXPECT_EQ(retries, 3u);
}

TEST_F(SoftKeyPinTest, SecretsAreStoredOnlyHashedOrPrivate) {
    fs::path key = store / name;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(key)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find(kPin), std::string::npos) << entry.path();
    }
    for (const char* file : {"pin", "sign.key"}) {
        struct stat st;
        ASSERT_EQ(stat((key / file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

}  // namespace
