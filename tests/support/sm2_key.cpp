/*
 * Wraps an OpenSSL SM2 EVP_PKEY for signing, verifying and making certificates, plus SM3 and hex
 * helpers. Every failed OpenSSL call goes through check, which throws std::runtime_error naming
 * the step. Raw-digest operations use a plain EVP_PKEY_CTX. Message operations go through
 * digest_context, so SM3 hashing includes the Z value from the given identifier. The key sits in a
 * shared_ptr, so copies of an Sm2Key share one key pair.
 */
#include "sm2_key.h"

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace qel::test {

namespace {

// Deleters let unique_ptr free each context when it goes out of scope, including when check
// throws.
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL: ") + what);
}

// A digest context whose key context carries the SM2 identifier. The digest
// context does not own the key context, so both live here.
struct DigestContext {
    PkeyCtx pkey;
    MdCtx md;
};

DigestContext digest_context(EVP_PKEY *key, const std::string &id)
{
    DigestContext ctx{PkeyCtx(EVP_PKEY_CTX_new(key, nullptr)), MdCtx(EVP_MD_CTX_new())};
    check(ctx.pkey && ctx.md, "contexts");
    check(EVP_PKEY_CTX_set1_id(ctx.pkey.get(), id.data(), id.size()) > 0, "set1_id");
    // Attaching the key context means the later DigestSignInit or DigestVerifyInit on ctx.md works
    // with the identifier set here.
    EVP_MD_CTX_set_pkey_ctx(ctx.md.get(), ctx.pkey.get());
    return ctx;
}

} // namespace

// A null from EVP_PKEY_Q_keygen becomes an exception through check; EVP_PKEY_free is the
// shared_ptr's deleter.
Sm2Key::Sm2Key() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), EVP_PKEY_free)
{
    check(key_ != nullptr, "SM2 key generation");
}

std::array<unsigned char, 65> Sm2Key::public_key() const
{
    std::array<unsigned char, 65> out{};
    size_t length = 0;
    // Accepts only a 65-byte uncompressed point; any other size or a missing 0x04 prefix throws.
    check(EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &length) == 1 &&
              length == out.size() && out[0] == 0x04,
          "public key");
    return out;
}

Bytes Sm2Key::sign_digest(const Bytes &digest) const
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    size_t length = 0;
    check(ctx && EVP_PKEY_sign_init(ctx.get()) == 1, "sign_init");
    // Called first with a null buffer to get the maximum DER length. The second call signs and
    // sets the real length, which can be shorter because DER integers vary in size; hence the
    // resize.
    check(EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) == 1, "sign length");
    Bytes signature(length);
    check(EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()) == 1, "sign");
    signature.resize(length);
    return signature;
}

bool Sm2Key::verify_digest(const Bytes &digest, const Bytes &signature) const
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    check(ctx && EVP_PKEY_verify_init(ctx.get()) == 1, "verify_init");
    // Any result other than 1 returns false, so a malformed signature and a wrong one look the
    // same.
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

Bytes Sm2Key::sign_message(const Bytes &message, const std::string &id) const
{
    DigestContext ctx = digest_context(key_.get(), id);
    size_t length = 0;
    // Z comes from id here, so a signature made with one id fails to verify under another.
    check(EVP_DigestSignInit(ctx.md.get(), nullptr, EVP_sm3(), nullptr, key_.get()) == 1, "DigestSignInit");
    check(EVP_DigestSign(ctx.md.get(), nullptr, &length, message.data(), message.size()) == 1, "DigestSign length");
    Bytes signature(length);
    check(EVP_DigestSign(ctx.md.get(), signature.data(), &length, message.data(), message.size()) == 1, "DigestSign");
    signature.resize(length);
    return signature;
}

bool Sm2Key::verify_message(const Bytes &message, const Bytes &signature, const std::string &id) const
{
    DigestContext ctx = digest_context(key_.get(), id);
    check(EVP_DigestVerifyInit(ctx.md.get(), nullptr, EVP_sm3(), nullptr, key_.get()) == 1, "DigestVerifyInit");
    return EVP_DigestVerify(ctx.md.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

Bytes Sm2Key::self_signed_certificate(const std::string &common_name) const
{
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    check(cert != nullptr, "X509_new");
    X509_NAME *name = X509_get_subject_name(cert.get());
    // Version value 2 means X.509 v3. The issuer is set to the subject name, the validity runs
    // from now for 365 days, and the certificate is signed with SM3 by this same key.
    check(X509_set_version(cert.get(), 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char *>(common_name.c_str()), -1, -1,
                                         0) == 1 &&
              X509_set_issuer_name(cert.get(), name) == 1 && X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) &&
              X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600) &&
              X509_set_pubkey(cert.get(), key_.get()) == 1 && X509_sign(cert.get(), key_.get(), EVP_sm3()) > 0,
          "self-signed certificate");
    unsigned char *der = nullptr;
    // With der null, i2d_X509 allocates the buffer; it is copied into Bytes and released with
    // OPENSSL_free.
    const int length = i2d_X509(cert.get(), &der);
    check(length > 0, "i2d_X509");
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

Bytes openssl_sm3(const unsigned char *data, size_t length)
{
    Bytes digest(32);
    unsigned int digest_length = 0;
    // Throws unless the digest is exactly 32 bytes.
    check(EVP_Digest(data, length, digest.data(), &digest_length, EVP_sm3(), nullptr) == 1 && digest_length == 32,
          "sm3");
    return digest;
}

Bytes to_bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

std::string to_hex(const unsigned char *data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High nibble first, in lowercase, so 0xAB gives "ab".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

Bytes from_hex(const std::string &hex)
{
    Bytes out;
    std::string digits;
    // Whitespace anywhere is dropped, so "ab cd\n" decodes to two bytes; an odd number of
    // remaining digits throws.
    for (char c : hex)
        if (!isspace(static_cast<unsigned char>(c)))
            digits += c;
    if (digits.size() % 2)
        throw std::invalid_argument("odd hex");
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace qel::test
