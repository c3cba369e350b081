// Software USB keys that hold a seal and a signing certificate of a
// SealWorld, in a private key store that the device libraries are pointed at.
#pragma once

#include "SealKit.h"

#include "standins/softkey/store/Provision.h"
#include "tests/support/scoped_environment.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::kit {

inline constexpr uint32_t kPlainVendor = 0x22FB, kPlainProduct = 0x1611;
inline constexpr uint32_t kDisplayVendor = 0x1780, kDisplayProduct = 0x0410;
inline constexpr const char *kKeyPin = "12345678";
inline constexpr unsigned char kLeadingElement[] = {0x04, 0x02, 0xAB, 0xCD};

// Where the key holds its seal: the application's one file as Base64 text,
// the vendor seal data after a leading element, or nowhere.
enum class SealPlace { KeyFile, VendorRecord, None };

struct KeySetup {
    std::string serial = "K0001";
    std::string name; // device name; empty: the default one for the serial
    softkey::DeviceKind kind = softkey::DeviceKind::plain;
    std::string pin = kKeyPin;
    uint32_t maxRetries = 10;
    std::optional<Sm2Key> key;        // the signing key; none: the world's signer key
    std::optional<Bytes> certificate; // none: the world's signer certificate
    std::optional<Bytes> seal;        // none: the world's default seal
    SealPlace place = SealPlace::KeyFile;
    Bytes leadingElement = Bytes(std::begin(kLeadingElement), std::end(kLeadingElement));
    std::vector<std::pair<std::string, Bytes>> extraFiles; // more application files
    std::vector<uint16_t> confirmation;                    // display kind: the holder's answers
    bool plugged = true;
};

// What the software key's store takes to create the key.
softkey::KeySpec KeySpecOf(const SealWorld &world, const KeySetup &setup);

// A key store in a private folder, made the process's store (environment
// QEL_SOFTKEY_STORE) with Tokix loading the software key's libraries. Tokix
// keeps its device libraries for the life of the process, so every store of
// a process uses the same libraries. The store comes with a runtime folder
// of its own (QEL_RUNTIME_DIR): what the services keep there per key (the
// PIN guard's state) belongs to this store's keys, not to another test's.
class KeyStore {
public:
    KeyStore();
    ~KeyStore();
    KeyStore(const KeyStore &) = delete;
    KeyStore &operator=(const KeyStore &) = delete;

    // Creates the key; its device name.
    std::string Provision(const SealWorld &world, const KeySetup &setup = {});
    void Plug(const std::string &name);
    void Pull(const std::string &name);

    const std::filesystem::path &Folder() const { return dir_.path(); }

private:
    qel::test::TempDir dir_;
    qel::test::TempDir runtime_;
    qel::test::ScopedEnvironment environment_;
};

// Base64 text without line breaks, as a key file holds a seal.
Bytes Base64(const Bytes &bytes);
// The key's private key as PEM, as the key store takes it.
std::string PrivateKeyPem(const Sm2Key &key);
// The minimal DER SEQUENCE { r, s } of a 128-byte ECCSIGNATUREBLOB, as
// OpenSSL reads SM2 signatures.
Bytes SignatureDer(const unsigned char *blob);
// The same form of a stored seal signature's SM2 value, whose numbers keep
// their leading zero bytes (OpenSSL refuses such padding); empty when the
// value is no SEQUENCE of two INTEGERs.
Bytes MinimalSignatureDer(const Bytes &value);

} // namespace qel::kit
