/*
 * Seals secrets with OpenSSL AES-256-GCM under a per-user key file. The stored form is base64 of a
 * version byte, a 12-byte random nonce, the cipher text and a 16-byte tag. The label is fed in as
 * additional authenticated data, so it is checked but never stored. Protect creates the key file
 * when none loads, while Unprotect only loads it, so unprotecting on an account without a key
 * fails without making one. The key bytes and the temporary plaintext buffer are wiped before
 * their memory goes.
 */
#include "SecretStore.h"

#include "wire/Base64.h"
#include "platform/files/replace_file.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qel::desktop {

namespace {

// Stored as the first byte; Unprotect refuses any other value.
constexpr unsigned char kVersion = 1;
constexpr size_t kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16;

// The key, wiped when it goes.
struct Key {
    std::array<unsigned char, kKeyBytes> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Reads exactly length bytes, retrying on EINTR, and fails on end of file or an error before that.
// It then demands end of file right after, so a longer file is refused.
bool ReadAll(int fd, unsigned char *out, size_t length)
{
    size_t got = 0;
    while (got < length) {
        const ssize_t n = read(fd, out + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    unsigned char extra;
    return read(fd, &extra, 1) == 0;
}

// Only a regular file of this user that nobody else can read serves as key.
bool LoadKey(const std::filesystem::path &file, Key *key)
{
    // O_NOFOLLOW refuses a symbolic link at the last path step. The checks use fstat on the opened
    // descriptor, so they concern the very file that is read.
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Mode bits 077 are group and other access. Any of them set, another owner, a non-regular file
    // or a size other than 32 bytes rejects the key.
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0 &&
                    st.st_size == static_cast<off_t>(kKeyBytes) && ReadAll(fd, key->bytes.data(), kKeyBytes);
    close(fd);
    return ok;
}

// Writes a new key under a temporary name and links it into place, so that
// two first uses at once agree on one key and no reader sees half a key.
bool CreateKey(const std::filesystem::path &file)
{
    std::error_code error;
    // Errors are ignored; the write below is what decides.
    std::filesystem::create_directories(file.parent_path(), error);
    Key key;
    if (RAND_bytes(key.bytes.data(), kKeyBytes) != 1)
        return false;
    // WRITE_FILE_NEW_ONLY never replaces an existing file, and counting EEXIST as success lets a
    // concurrent creator's key stand. The caller then loads whichever key is in place.
    const int written = write_file_atomically(file.c_str(), key.bytes.data(), kKeyBytes, 0600, WRITE_FILE_NEW_ONLY);
    return written == 0 || written == EEXIST;
}

} // namespace

std::filesystem::path SecretStore::DefaultKeyFile()
{
    // An empty setting counts as unset. XDG_CONFIG_HOME is used only when it is an absolute path,
    // as the XDG base-directory rules require.
    if (const char *file = std::getenv("QEL_SECRET_KEY_FILE"); file && *file)
        return file;
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::filesystem::path(config) / "qel" / "secret.key";
    const char *home = std::getenv("HOME");
    // With HOME unset the path is relative: ".config/qel/secret.key" under the working directory.
    return std::filesystem::path(home ? home : "") / ".config" / "qel" / "secret.key";
}

std::optional<std::string> SecretStore::Protect(std::string_view secret, std::string_view label) const
{
    Key key;
    // Loads first, and only when that fails creates and loads again, so an existing key is never
    // replaced. A file that exists but fails the checks still fails after creation, since creation
    // leaves it in place.
    if (!LoadKey(key_file_, &key) && !(CreateKey(key_file_) && LoadKey(key_file_, &key)))
        return std::nullopt;

    // The layout is 1 + 12 + n + 16 bytes; a 5-byte secret gives 34 bytes, which encode to 48
    // base64 characters.
    std::vector<unsigned char> sealed(1 + kNonceBytes + secret.size() + kTagBytes);
    sealed[0] = kVersion;
    unsigned char *nonce = sealed.data() + 1;
    unsigned char *body = nonce + kNonceBytes;
    unsigned char *tag = body + secret.size();
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // The label goes in as AAD, with a null output pointer, before the body. GCM adds no padding,
    // so Final writes nothing and only completes the tag.
    if (!ctx || RAND_bytes(nonce, kNonceBytes) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char *>(label.data()),
                          static_cast<int>(label.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), body, &n, reinterpret_cast<const unsigned char *>(secret.data()),
                          static_cast<int>(secret.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), body + n, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1)
        return std::nullopt;
    return qel::wire::base64_encode(sealed.data(), sealed.size());
}

std::optional<qel::wire::Secret> SecretStore::Unprotect(std::string_view protected_text, std::string_view label) const
{
    const auto sealed = qel::wire::base64_decode(protected_text);
    // A value shorter than the version, nonce and tag (29 bytes), or one with another version, is
    // refused before the key file is read. An empty secret makes exactly 29 bytes and is valid.
    if (!sealed || sealed->size() < 1 + kNonceBytes + kTagBytes || (*sealed)[0] != kVersion)
        return std::nullopt;
    Key key;
    if (!LoadKey(key_file_, &key))
        return std::nullopt;

    const unsigned char *nonce = sealed->data() + 1;
    const unsigned char *body = nonce + kNonceBytes;
    // For a 34-byte value, body_length is 34 - 29 = 5.
    const size_t body_length = sealed->size() - 1 - kNonceBytes - kTagBytes;
    std::string plain(body_length, '\0');
    qel::wire::Secret result;
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // The expected tag is set before Final, which is where GCM compares it. A changed byte,
    // another label or another key makes Final fail.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char *>(label.data()),
                                      static_cast<int>(label.size())) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &n, body,
                                      static_cast<int>(body_length)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes,
                                        const_cast<unsigned char *>(body + body_length)) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + n, &n) == 1;
    if (ok)
        result.assign(plain);
    // The plain buffer is wiped on both paths; on success result already holds the text.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok)
        return std::nullopt;
    return result;
}

} // namespace qel::desktop
