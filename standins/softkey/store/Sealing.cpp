/*
 * Keeps secrets for the key store. Keys and secret buffers wipe their bytes on destruction, PIN
 * keys come from PBKDF2-HMAC-SM3 with kPinIterations rounds, and boxes are sealed with
 * AES-256-GCM. Seal draws a random nonce, binds the context text as associated data through Start,
 * and lays the box out as nonce, ciphertext, tag. Open reverses this and accepts a box only when
 * key, context and tag all match. Hex and FromHex write bytes to lowercase text and read them
 * back.
 */
#include "Sealing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qel::softkey {

namespace {

// GCM nonce length; Seal writes it at the front of each box and Open reads it from there.
constexpr size_t kNonceSize = 12;
// Full-length GCM tag, kept as the last 16 bytes of each box.
constexpr size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A context for AES-256-GCM with the key, the nonce and the associated data given.
CipherContext Start(const SecretKey &key, const uint8_t *nonce, std::string_view context, bool encrypt)
{
    // On any failure the context is reset and the caller gets null, so Seal and Open only need to
    // test the pointer.
    CipherContext cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int ignored = 0;
    // The associated data is passed as an update with a null output buffer before any message
    // data, which GCM requires; a box opened under another context text then fails its tag check.
    if (!cipher || EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce, encrypt) != 1 ||
        EVP_CipherUpdate(cipher.get(), nullptr, &ignored, reinterpret_cast<const uint8_t *>(context.data()),
                         static_cast<int>(context.size())) != 1)
        cipher.reset();
    return cipher;
}

} // namespace

SecretKey::~SecretKey()
{
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

SecretBytes::~SecretBytes()
{
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool RandomBytes(uint8_t *out, size_t size)
{
    return RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool NewSecretKey(SecretKey &key)
{
    return RandomBytes(key.bytes.data(), key.bytes.size());
}

bool DeriveFromPin(std::string_view pin, const Salt &salt, SecretKey &key)
{
    return PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), salt.size(), kPinIterations,
                             EVP_sm3(), static_cast<int>(key.bytes.size()), key.bytes.data()) == 1;
}

Bytes Seal(const SecretKey &key, const uint8_t *data, size_t size, std::string_view context)
{
    // GCM ciphertext is as long as the plaintext, so a 10-byte input gives a 12 + 10 + 16 =
    // 38-byte box.
    Bytes box(kNonceSize + size + kTagSize);
    if (!RandomBytes(box.data(), kNonceSize))
        return {};
    CipherContext cipher = Start(key, box.data(), context, true);
    int written = 0, last = 0;
    // The tag is written after the ciphertext at nonce + size. It works because GCM's final step
    // adds no bytes (last stays 0).
    if (!cipher ||
        EVP_EncryptUpdate(cipher.get(), box.data() + kNonceSize, &written, data, static_cast<int>(size)) != 1 ||
        EVP_EncryptFinal_ex(cipher.get(), box.data() + kNonceSize + written, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, box.data() + kNonceSize + size) != 1)
        return {};
    return box;
}

bool Open(const SecretKey &key, const Bytes &box, std::string_view context, SecretBytes &content)
{
    // Shorter than 28 bytes cannot hold a nonce and a tag. Exactly 28 is an empty content.
    if (box.size() < kNonceSize + kTagSize)
        return false;
    size_t size = box.size() - kNonceSize - kTagSize;
    CipherContext cipher = Start(key, box.data(), context, false);
    Bytes tag(box.end() - kTagSize, box.end());
    // Decrypts into a temporary so that content stays unchanged on failure; any partly decrypted
    // bytes are wiped when out goes.
    SecretBytes out;
    out.bytes.resize(size);
    int written = 0, last = 0;
    if (!cipher ||
        EVP_DecryptUpdate(cipher.get(), out.bytes.data(), &written, box.data() + kNonceSize, static_cast<int>(size)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(cipher.get(), out.bytes.data() + written, &last) != 1)
        return false;
    content.bytes.swap(out.bytes);
    return true;
}

std::string Hex(const uint8_t *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first: byte 0xA5 gives "a5".
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Lowercase only: "a5" gives {0xA5}, while "A5", "a" and "zz" give nullopt. An empty text gives an
// empty vector.
std::optional<Bytes> FromHex(std::string_view text)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2)
        return std::nullopt;
    Bytes out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

} // namespace qel::softkey
