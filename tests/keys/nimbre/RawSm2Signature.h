// The r || s form (32 bytes each) that Nimbre takes, from a DER SM2
// signature as OpenSSL makes it.
#ifndef QEL_TESTS_RAW_SM2_SIGNATURE_H
#define QEL_TESTS_RAW_SM2_SIGNATURE_H

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

inline std::array<unsigned char, 64> RawSm2Signature(const std::vector<unsigned char> &der)
{
    const unsigned char *p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                              ECDSA_SIG_free);
    std::array<unsigned char, 64> rs{};
    if (!sig || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs.data() + 32, 32) != 32)
        throw std::runtime_error("not a DER SM2 signature");
    return rs;
}

#endif
