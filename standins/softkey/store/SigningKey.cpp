/*
 * Stores a key's SM2 signing key as a text file of two hex fields. "public" holds the DER public
 * key. "private" holds the PKCS#8 private key sealed under the master key, with the public key's
 * hex as its context. WriteSigningKey writes both fields. ReadPublicPoint needs only the public
 * field and caches its decoded point for each key folder. ReadSigningKey must open the sealed
 * field with the master key before it checks the ProvenPins cache or decodes. It accepts the key
 * only if it is SM2 and equals the stored public key.
 */
#include "SigningKey.h"

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "ProvenPins.h"

namespace qel::softkey {

namespace {

// Both fields as decoded from the file, still in their stored forms.
struct StoredKey {
    Bytes publicKey; // SubjectPublicKeyInfo, DER
    Bytes sealedPrivateKey;
};

// Binds the public key into the sealed box, so a private field copied next to another public key
// does not open.
std::string Context(const Bytes &publicKey)
{
    return "qel softkey signing key " + Hex(publicKey.data(), publicKey.size());
}

std::optional<StoredKey> Read(const KeyFolder &key)
{
    StoredKey stored;
    int found = 0;
    // A field whose value is not valid lowercase hex is skipped as if absent; a repeated field
    // keeps its last value.
    ForEachField(key.PrivateKey(), [&](std::string_view field, std::string_view value) {
        std::optional<Bytes> bytes = FromHex(value);
        if (bytes && field == "public") {
            stored.publicKey = std::move(*bytes);
            found |= 1;
        } else if (bytes && field == "private") {
            stored.sealedPrivateKey = std::move(*bytes);
            found |= 2;
        }
    });
    // Bit 1 marks public and bit 2 private, so 3 means both were found.
    if (found != 3)
        return std::nullopt;
    return stored;
}

PKey PublicKeyOf(const Bytes &der)
{
    const uint8_t *p = der.data();
    PKey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())), EVP_PKEY_free);
    // Rejects trailing bytes after the DER and any key type other than SM2.
    if (key && (p != der.data() + der.size() || !EVP_PKEY_is_a(key.get(), "SM2")))
        key.reset();
    return key;
}

} // namespace

bool WriteSigningKey(const KeyFolder &key, EVP_PKEY *signingKey, const SecretKey &master)
{
    uint8_t *der = nullptr;
    int publicLength = i2d_PUBKEY(signingKey, &der);
    if (publicLength <= 0)
        return false;
    Bytes publicKey(der, der + publicLength);
    OPENSSL_free(der);

    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(signingKey),
                                                                                   PKCS8_PRIV_KEY_INFO_free);
    der = nullptr;
    int privateLength = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der) : 0;
    if (privateLength <= 0)
        return false;
    Bytes sealed = Seal(master, der, static_cast<size_t>(privateLength), Context(publicKey));
    // Wipes the plaintext PKCS#8 DER on both the success and failure paths.
    OPENSSL_clear_free(der, static_cast<size_t>(privateLength));
    if (sealed.empty())
        return false;
    std::string text =
        "public=" + Hex(publicKey.data(), publicKey.size()) + "\nprivate=" + Hex(sealed.data(), sealed.size()) + "\n";
    // The file is written readable by the owner only (0600).
    return WriteFileAtomic(key.PrivateKey(), text, 0600);
}

bool ReadPublicPoint(const KeyFolder &key, uint8_t point[65])
{
    static std::mutex lock;
    static std::map<std::string, std::pair<Bytes, std::array<uint8_t, 65>>> decoded; // by key folder
    // The file is read before the lock is taken, so only the cache lookup is serialised.
    std::optional<StoredKey> stored = Read(key);
    if (!stored)
        return false;
    std::lock_guard<std::mutex> hold(lock);
    auto &kept = decoded[key.dir.string()];
    // The cache is keyed by folder and compared with the stored bytes, so a file rewritten with a
    // new key is decoded again.
    if (kept.first != stored->publicKey) {
        PKey publicKey = PublicKeyOf(stored->publicKey);
        size_t length = 0;
        if (!publicKey ||
            EVP_PKEY_get_octet_string_param(publicKey.get(), OSSL_PKEY_PARAM_PUB_KEY, kept.second.data(),
                                            kept.second.size(), &length) != 1 ||
            length != kept.second.size() || kept.second[0] != 0x04) {
            // Drops the entry so no half-filled point stays behind for the folder.
            decoded.erase(key.dir.string());
            return false;
        }
        kept.first = stored->publicKey;
    }
    std::memcpy(point, kept.second.data(), kept.second.size());
    return true;
}

std::shared_ptr<EVP_PKEY> ReadSigningKey(const KeyFolder &key, const SecretKey &master, std::string_view plugId)
{
    std::optional<StoredKey> stored = Read(key);
    SecretBytes der;
    // Opening first means the cache below is only consulted with the right master key and an
    // unchanged sealed field.
    if (!stored || !Open(master, stored->sealedPrivateKey, Context(stored->publicKey), der))
        return nullptr;
    if (std::shared_ptr<EVP_PKEY> kept = RecallSigningKey(key, plugId, stored->sealedPrivateKey))
        return kept;
    const uint8_t *p = der.bytes.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)>
        info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.bytes.size())), PKCS8_PRIV_KEY_INFO_free);
    std::shared_ptr<EVP_PKEY> signingKey(info ? EVP_PKCS82PKEY(info.get()) : nullptr, EVP_PKEY_free);
    PKey publicKey = PublicKeyOf(stored->publicKey);
    // EVP_PKEY_eq returns 1 only when the private key matches the stored public key; any other
    // result rejects it.
    if (!signingKey || !publicKey || !EVP_PKEY_is_a(signingKey.get(), "SM2") ||
        EVP_PKEY_eq(signingKey.get(), publicKey.get()) != 1)
        return nullptr;
    KeepSigningKey(key, plugId, stored->sealedPrivateKey, signingKey);
    return signingKey;
}

} // namespace qel::softkey
