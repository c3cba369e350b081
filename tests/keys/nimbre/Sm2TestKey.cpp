/*
 * Implements Sm2TestKey with OpenSSL EVP calls. The constructor generates an SM2 key and reads its
 * uncompressed public point. Signing and verifying messages go through DigestContext, which binds
 * SM3 and an SM2 identifier. SignDigest signs a ready 32-byte digest without hashing it.
 * Sm2SignatureToRaw and Sm2SignatureToDer convert between DER and the 64-byte r || s form, so
 * callers of Sign, SignDigest and Verify only ever see r || s. Failed setup and signing steps
 * throw std::runtime_error through Check, while a signature that does not match makes Verify
 * return false.
 */
#include "Sm2TestKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

// A deleter that calls the given free function, so each unique_ptr alias carries its free function
// in its type rather than in a stored pointer.
template <auto FreeFn>
struct Release {
    template <class T>
    void operator()(T* p) const { FreeFn(p); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, Release<EVP_MD_CTX_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Release<EVP_PKEY_CTX_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Release<ECDSA_SIG_free>>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// A digest context whose key context carries the SM2 identifier. The key
// context stays ours: EVP_MD_CTX_set_pkey_ctx does not hand it over.
struct DigestContext {
    // The identifier is set on the key context, and that context is attached before the init call.
    // The init and the later sign or verify therefore run on the context that carries the
    // identifier.
    DigestContext(EVP_PKEY* pkey, std::string_view id, bool sign)
        : pctx(EVP_PKEY_CTX_new(pkey, nullptr)), md(EVP_MD_CTX_new())
    {
        Check(md && pctx, "context");
        Check(EVP_PKEY_CTX_set1_id(pctx.get(), id.data(), static_cast<int>(id.size())) > 0, "set1_id");
        EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
        const int ok = sign ? EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, pkey)
                            : EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, pkey);
        Check(ok == 1, "digest init");
    }
    PkeyCtx pctx; // declared first, so released after md, which uses it
    MdCtx md;
};

} // namespace

Sm2TestKey::Sm2TestKey()
{
    pkey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    Check(pkey_ != nullptr, "SM2 key generation");
    size_t length = 0;
    // The read must yield exactly 65 bytes starting with 0x04, the uncompressed point form that
    // PublicKey() promises.
    Check(EVP_PKEY_get_octet_string_param(pkey_, OSSL_PKEY_PARAM_PUB_KEY, publicKey_.data(), publicKey_.size(),
                                          &length) == 1 && length == 65 && publicKey_[0] == 0x04,
          "public key");
}

Sm2TestKey::~Sm2TestKey()
{
    EVP_PKEY_free(pkey_);
}

Bytes Sm2TestKey::SignDer(const Bytes& message, std::string_view id) const
{
    DigestContext ctx(pkey_, id, true);
    size_t length = 0;
    // The first call, with a null buffer, only reports the largest size. The second call signs,
    // and the resize trims to the real length, because DER length varies with leading zeros in r
    // and s.
    Check(EVP_DigestSign(ctx.md.get(), nullptr, &length, message.data(), message.size()) == 1, "sign size");
    Bytes der(length);
    Check(EVP_DigestSign(ctx.md.get(), der.data(), &length, message.data(), message.size()) == 1, "sign");
    der.resize(length);
    return der;
}

std::array<unsigned char, 64> Sm2TestKey::Sign(const Bytes& message, std::string_view id) const
{
    return Sm2SignatureToRaw(SignDer(message, id));
}

std::array<unsigned char, 64> Sm2TestKey::SignDigest(const unsigned char* digest) const
{
    // EVP_PKEY_sign treats the 32 bytes as e directly, with no Z and no SM3 pass. The DER of two
    // 32-byte integers is at most 2 + 2 × (2 + 33) = 72 bytes, which fits in 80.
    PkeyCtx pctx(EVP_PKEY_CTX_new(pkey_, nullptr));
    Check(pctx && EVP_PKEY_sign_init(pctx.get()) == 1, "sign init");
    unsigned char der[80];
    size_t length = sizeof der;
    Check(EVP_PKEY_sign(pctx.get(), der, &length, digest, 32) == 1, "sign digest");
    return Sm2SignatureToRaw(Bytes(der, der + length));
}

bool Sm2TestKey::Verify(const Bytes& message, std::string_view id, const std::array<unsigned char, 64>& rs) const
{
    DigestContext ctx(pkey_, id, false);
    const Bytes der = Sm2SignatureToDer(rs);
    // A mismatch returns false rather than throwing. Only context setup and DER conversion throw.
    return EVP_DigestVerify(ctx.md.get(), der.data(), der.size(), message.data(), message.size()) == 1;
}

std::array<unsigned char, 64> Sm2SignatureToRaw(const Bytes& der)
{
    const unsigned char* p = der.data();
    // d2i_ECDSA_SIG advances p, so a copy is passed to keep der's own data pointer as it was.
    Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    Check(sig != nullptr, "signature DER");
    std::array<unsigned char, 64> rs{};
    // BN_bn2binpad returns -1 for a number wider than 32 bytes, so an oversized r or s throws
    // rather than being truncated.
    Check(BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs.data(), 32) == 32 &&
          BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs.data() + 32, 32) == 32, "signature numbers");
    return rs;
}

Bytes Sm2SignatureToDer(const std::array<unsigned char, 64>& rs)
{
    Sig sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(rs.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
    // On success ECDSA_SIG_set0 takes ownership of r and s, and sig frees them.
    Check(sig && r && s && ECDSA_SIG_set0(sig.get(), r, s) == 1, "signature numbers");
    unsigned char* out = nullptr;
    // Passing a null out makes i2d_ECDSA_SIG allocate the buffer, which is released with
    // OPENSSL_free after copying.
    const int length = i2d_ECDSA_SIG(sig.get(), &out);
    Check(length > 0, "signature DER");
    Bytes der(out, out + length);
    OPENSSL_free(out);
    return der;
}
