// Test fixture for the software key: a fresh key store in a temporary folder,
// SM2 keys and certificates made with OpenSSL, and the two device kinds
// reached through Tokix.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <string>

#include "standins/softkey/store/Provision.h"
#include "sm3/sm3.h"
#include "keys/tokix/Tokix.h"
#include "tests/support/temp_dir.h"

namespace qel::softkey::test {

using softkey::Bytes;
using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

constexpr uint32_t kPlainVendor = 0x22FB, kPlainProduct = 0x1611;
constexpr uint32_t kDisplayVendor = 0x1780, kDisplayProduct = 0x0410;
constexpr char kPin[] = "12345678";
constexpr char kId[] = SM2_DEFAULT_IDENTIFIER;

PKey MakeSm2Key();
std::string PrivateKeyPem(EVP_PKEY *key);
Bytes SelfSignedCertificate(EVP_PKEY *key, const std::string &commonName);
Bytes ToBytes(std::string_view text);

// Points Tokix at the software key's build folder.
void UseSoftKeyLibraries();

class SoftKeyTest : public ::testing::Test {
protected:
    SoftKeyTest();

    // A plugged-in key of the kind with PIN kPin, a fresh SM2 key and its certificate.
    softkey::KeySpec Spec(const std::string &serial, softkey::DeviceKind kind = softkey::DeviceKind::plain);
    // Creates the key and keeps its private key for checks.
    std::string Create(const softkey::KeySpec &spec);

    qel::test::TempDir storeFolder;
    std::filesystem::path store;
    PKey lastKey{nullptr, EVP_PKEY_free};
    std::shared_ptr<Tokix> plain;
    std::shared_ptr<Tokix> display;
};

// A key opened the way the key commands open it; closes in reverse order.
struct OpenKey {
    OpenKey(Tokix &tokix, const std::string &name);
    ~OpenKey();
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;

    ULONG VerifyPin(const char *pin, ULONG *retries = nullptr);

    Tokix &tokix;
    DEVHANDLE device = nullptr;
    HAPPLICATION application = nullptr;
    HCONTAINER container = nullptr;
};

} // namespace qel::softkey::test
