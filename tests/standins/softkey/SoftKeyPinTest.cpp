// The user PIN: verification with a retry counter, locking, change, and how it is stored.
#include <gmock/gmock.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <fstream>
#include <iterator>

#include "standins/softkey/store/PinRecord.h"
#include "SoftKeyFixture.h"

using namespace qel::softkey::test;
namespace fs = std::filesystem;

namespace {

class SoftKeyPinTest : public SoftKeyTest {
protected:
    // Every test in this group starts with one plain key that allows 3 retries.
    SoftKeyPinTest()
    {
        auto spec = Spec("0001");
        spec.maxRetries = 3;
        name = Create(spec);
    }
    ULONG Change(OpenKey &key, const char *oldPin, const char *newPin, ULONG *retries)
    {
        std::string from = oldPin, to = newPin;
        // Both PINs are copied because SKF_ChangePIN takes writable strings.
        return plain->SKF_ChangePIN(key.application, USER_TYPE, from.data(), to.data(), retries);
    }
    // Opens a new connection on each call, verifies the PIN and signs a zero digest. It returns
    // the verify error if there is one, otherwise the signing result, so a caller can tell a PIN
    // failure from a signing failure.
    ULONG Sign(const std::string &keyName, const char *pin)
    {
        OpenKey key(*plain, keyName);
        if (ULONG rv = key.VerifyPin(pin); rv != SAR_OK)
            return rv;
        std::array<BYTE, 32> digest{};
        ECCSIGNATUREBLOB signature;
        return plain->SKF_ECCSignData(key.container, digest.data(), 32, &signature);
    }
    std::string name;
};

std::string FileText(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string HexOf(const Bytes &bytes)
{
    // Each byte becomes two lowercase hex digits, high nibble first, so 0xA5 gives a5.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

TEST_F(SoftKeyPinTest, WrongPinCountsDownThenLocks)
{
    OpenKey key(*plain, name);
    // Each step verifies one PIN and checks the retries reported. With 3 retries, three wrong PINs
    // in a row bring it to 0, after which even the right PIN reports locked and still 0.
    struct Step {
        const char *pin;
        ULONG expected;
        ULONG retries;
    } steps[] = {
        {"87654321", SAR_PIN_INCORRECT, 2}, {kPin, SAR_OK, 3}, // the right PIN restores every retry
        {"87654321", SAR_PIN_INCORRECT, 2}, {"87654321", SAR_PIN_INCORRECT, 1},
        {"87654321", SAR_PIN_INCORRECT, 0}, {kPin, SAR_PIN_LOCKED, 0},
    };
    for (const Step &step : steps) {
        // Retries starts at 99, so the expected value proves the count is written on success and
        // on failure alike.
        ULONG retries = 99;
        EXPECT_EQ(key.VerifyPin(step.pin, &retries), step.expected) << step.pin;
        EXPECT_EQ(retries, step.retries) << step.pin;
        // Asked without a PIN, as a real key answers it, and spending nothing.
        for (int asked = 0; asked < 2; ++asked) {
            ULONG most = 0, left = 99;
            BOOL defaultPin = TRUE;
            EXPECT_EQ(plain->SKF_GetPINInfo(key.application, USER_TYPE, &most, &left, &defaultPin), SAR_OK);
            // The maximum stays 3 while the count left follows each step, and because it is asked
            // twice, asking spends nothing. The default-PIN flag reads FALSE throughout.
            EXPECT_EQ(most, 3u);
            EXPECT_EQ(left, step.retries) << step.pin;
            EXPECT_EQ(defaultPin, FALSE);
        }
    }
    ULONG most = 0, left = 0;
    BOOL defaultPin = 0;
    // Only the user PIN can be queried, and a missing pointer for the maximum is rejected.
    EXPECT_EQ(plain->SKF_GetPINInfo(key.application, ADMIN_TYPE, &most, &left, &defaultPin), SAR_USER_TYPE_INVALID);
    EXPECT_EQ(plain->SKF_GetPINInfo(key.application, USER_TYPE, nullptr, &left, &defaultPin), SAR_INVALIDPARAMERR);
    // The lock is the key's, not the connection's.
    OpenKey again(*plain, name);
    EXPECT_EQ(again.VerifyPin(kPin), SAR_PIN_LOCKED);
}

// The library remembers a PIN it proved right; what another process does to
// the key's PIN record in the meantime still decides. The test's own copy of
// the store code stands for that other process.
TEST_F(SoftKeyPinTest, AProvenPinAnswersToThePinRecordAsItIsNow)
{
    struct Case {
        const char *what;
        std::function<void(const qel::softkey::KeyFolder &)> meanwhile;
        ULONG expected;
        const char *otherPin;
    } cases[] = {
        {"nothing", [](const qel::softkey::KeyFolder &) {}, SAR_OK, nullptr},
        {"the key pulled and plugged again",
         [](const qel::softkey::KeyFolder &key) {
             ASSERT_TRUE(qel::softkey::Pull(key));
             ASSERT_TRUE(qel::softkey::Plug(key));
         },
         SAR_OK, nullptr},
        {"the PIN changed",
         [](const qel::softkey::KeyFolder &key) {
             ULONG retries = 0;
             ASSERT_EQ(qel::softkey::ChangePin(key, kPin, "11112222", &retries), SAR_OK);
         },
         SAR_PIN_INCORRECT, "11112222"},
        {"the key locked",
         [](const qel::softkey::KeyFolder &key) {
             for (int i = 0; i < 3; ++i) {
                 ULONG retries = 0;
                 qel::softkey::SecretKey master;
                 // Three wrong PINs through the store code use up all 3 retries.
                 qel::softkey::VerifyPin(key, key.PlugId(), "00000000", &retries, master);
             }
         },
         SAR_PIN_LOCKED, nullptr},
    };
    int serial = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Serials 11 to 14 give each case a fresh key with 3 retries. The first signature makes
        // the library hold a proven PIN before the store changes under it.
        auto spec = Spec(std::to_string(++serial));
        spec.maxRetries = 3;
        std::string key = Create(spec);
        ASSERT_EQ(Sign(key, kPin), SAR_OK);
        c.meanwhile(qel::softkey::KeyFolder(store, key));
        EXPECT_EQ(Sign(key, kPin), c.expected);
        // After the PIN changed, the new PIN has to sign.
        if (c.otherPin) {
            EXPECT_EQ(Sign(key, c.otherPin), SAR_OK);
        }
    }
}

TEST_F(SoftKeyPinTest, OnlyTheUserPinIsVerified)
{
    OpenKey key(*plain, name);
    std::string pin = kPin;
    ULONG retries = 0;
    EXPECT_EQ(plain->SKF_VerifyPIN(key.application, ADMIN_TYPE, pin.data(), &retries), SAR_USER_TYPE_INVALID);
}

TEST_F(SoftKeyPinTest, ChangePin)
{
    OpenKey key(*plain, name);
    ULONG retries = 0;
    // A wrong old PIN spends a retry, so 3 become 2.
    EXPECT_EQ(Change(key, "00000000", "11112222", &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 2u);
    // A new PIN of 3 characters is out of range. The verify after it shows the old PIN still
    // holds.
    EXPECT_EQ(Change(key, kPin, "123", &retries), SAR_PIN_LEN_RANGE);
    EXPECT_EQ(key.VerifyPin(kPin), SAR_OK);
    EXPECT_EQ(Change(key, kPin, "11112222", &retries), SAR_OK);
    EXPECT_EQ(key.VerifyPin(kPin), SAR_PIN_INCORRECT);
    EXPECT_EQ(key.VerifyPin("11112222", &retries), SAR_OK);
    // A right PIN brings the count back to the full 3.
    EXPECT_EQ(retries, 3u);
    // The signing key went over to the new PIN.
    EXPECT_EQ(Sign(name, "11112222"), SAR_OK);
    EXPECT_EQ(Sign(name, kPin), SAR_PIN_INCORRECT);
}

TEST_F(SoftKeyPinTest, SecretsAreStoredOnlyHashedOrPrivate)
{
    fs::path key = store / name;
    // No file anywhere under the key's folder may contain the PIN as plain text.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(key)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find(kPin), std::string::npos) << entry.path();
    }
    // The PIN record and the signing key must have mode 0600, readable and writable by the owner
    // only.
    for (const char *file : {"pin", "sign.key"}) {
        struct stat st;
        ASSERT_EQ(stat((key / file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

// Whoever can read the store used to find the private key there in clear
// PKCS#8 and sign without the PIN.
TEST_F(SoftKeyPinTest, TheStoreHoldsThePrivateKeyOnlySealedUnderThePin)
{
    BIGNUM *scalar = nullptr;
    // The private scalar is written as 32 big-endian bytes, padded with leading zeros. Each file
    // is then searched for it raw and as lowercase hex, and tried as a PEM or DER private key that
    // OpenSSL could read.
    ASSERT_EQ(EVP_PKEY_get_bn_param(lastKey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar), 1);
    Bytes secret(32);
    BN_bn2binpad(scalar, secret.data(), 32);
    BN_clear_free(scalar);
    std::string raw(secret.begin(), secret.end());
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(store / name)) {
        if (!entry.is_regular_file())
            continue;
        std::string content = FileText(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(content.find(raw), std::string::npos);
        EXPECT_EQ(content.find(HexOf(secret)), std::string::npos);
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())),
                                                      BIO_free);
        PKey pem(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
        EXPECT_EQ(pem, nullptr);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(content.data());
        PKey der(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(content.size())), EVP_PKEY_free);
        EXPECT_EQ(der, nullptr);
    }
    // The key still signs with the PIN, so the private key is in the store, only not in a readable
    // form.
    EXPECT_EQ(Sign(name, kPin), SAR_OK);
}

// Files written into the store by someone who knows another key's PIN, or
// damaged, never make the key sign.
TEST_F(SoftKeyPinTest, AChangedStoreDoesNotSign)
{
    // A second key with a different, known PIN supplies the foreign files.
    auto otherSpec = Spec("0002");
    otherSpec.pin = "24681357";
    std::string other = Create(otherSpec);
    struct Case {
        const char *what;
        const char *file;
        std::function<std::string(const std::string &own, const std::string &others)> content;
        const char *pin;
    } cases[] = {
        {"the PIN record of a key whose PIN is known", "pin",
         [](const std::string &, const std::string &others) { return others; }, "24681357"},
        {"the signing key of another key", "sign.key",
         [](const std::string &, const std::string &others) { return others; }, kPin},
        {"a byte of the sealed private key flipped", "sign.key",
         [](const std::string &own, const std::string &) {
             std::string changed = own;
             // Searching from size - 2 skips a final newline and finds the newline before the last
             // line. Adding 10 lands on that line's tenth character, which becomes 1 if it was 0
             // and 0 otherwise, so it always changes.
             size_t last = changed.rfind('\n', changed.size() - 2) + 10;
             changed[last] = changed[last] == '0' ? '1' : '0';
             return changed;
         },
         kPin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path file = store / name / c.file;
        std::string own = FileText(file);
        {
            // The inner scope closes the stream, so the file is fully written before signing.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.content(own, FileText(store / other / c.file));
        }
        EXPECT_NE(Sign(name, c.pin), SAR_OK);
        // The original file is put back, and the signature that follows shows the key works again
        // before the next case.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << own;
        EXPECT_EQ(Sign(name, kPin), SAR_OK);
    }
}

} // namespace
