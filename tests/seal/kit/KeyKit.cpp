/*
 * Turns SealWorld material into software-key specs and converts SM2 signatures into the DER form
 * OpenSSL reads. KeySpecOf fills each unset KeySetup field from the world and places the seal
 * according to SealPlace. KeyStore::Provision hands that spec to softkey::CreateKey in the store's
 * own folder. SignatureDer and MinimalSignatureDer both end in DerOfNumbers, which rebuilds r and
 * s as BIGNUMs so that leading zero bytes disappear.
 */
#include "KeyKit.h"

#include "keys/tokix/Tokix.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace qel::kit {

Bytes Base64(const Bytes &bytes)
{
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes; for 4 bytes that is 4*2+1 = 9, and the resize to the returned 8
    // drops the NUL.
    Bytes text(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string PrivateKeyPem(const Sm2Key &key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.pkey(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write the private key");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

namespace {

Bytes DerOfNumbers(const unsigned char *r, size_t r_length, const unsigned char *s, size_t s_length)
{
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    BIGNUM *bn_r = BN_bin2bn(r, static_cast<int>(r_length), nullptr);
    BIGNUM *bn_s = BN_bin2bn(s, static_cast<int>(s_length), nullptr);
    // On success ECDSA_SIG_set0 takes ownership of both BIGNUMs; only on failure are they still
    // owned here, hence the frees before the throw.
    if (!sig || !bn_r || !bn_s || ECDSA_SIG_set0(sig.get(), bn_r, bn_s) != 1) {
        BN_free(bn_r);
        BN_free(bn_s);
        throw std::runtime_error("cannot make the signature");
    }
    unsigned char *der = nullptr;
    const int n = i2d_ECDSA_SIG(sig.get(), &der);
    // A failed encoding yields an empty vector rather than a negative range.
    Bytes bytes(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    return bytes;
}

// The content of the element at *at of the given tag, *at moved past it.
bool ReadElement(const unsigned char **at, long available, int expected_tag, const unsigned char **content,
                 long *length)
{
    int tag = 0, cls = 0;
    // The 0x80 bit of ASN1_get_object's result marks a parse error; the tag must also be the
    // expected universal one, so a context-tagged element with the same number is refused.
    if (available <= 0 || ASN1_get_object(at, length, &tag, &cls, available) & 0x80 || tag != expected_tag ||
        cls != V_ASN1_UNIVERSAL)
        return false;
    *content = *at;
    *at += *length;
    return true;
}

} // namespace

Bytes SignatureDer(const unsigned char *blob)
{
    // r and s are the last 32 bytes of the blob's first and second 64-byte halves.
    return DerOfNumbers(blob + 32, 32, blob + 96, 32);
}

Bytes MinimalSignatureDer(const Bytes &value)
{
    const unsigned char *at = value.data();
    const unsigned char *end = at + value.size();
    const unsigned char *sequence = nullptr, *r = nullptr, *s = nullptr;
    long sequence_length = 0, r_length = 0, s_length = 0;
    if (!ReadElement(&at, end - at, V_ASN1_SEQUENCE, &sequence, &sequence_length))
        return {};
    const unsigned char *inner = sequence;
    // Both INTEGERs are bounded by the SEQUENCE's own content, not by the end of value.
    if (!ReadElement(&inner, sequence + sequence_length - inner, V_ASN1_INTEGER, &r, &r_length) ||
        !ReadElement(&inner, sequence + sequence_length - inner, V_ASN1_INTEGER, &s, &s_length))
        return {};
    return DerOfNumbers(r, static_cast<size_t>(r_length), s, static_cast<size_t>(s_length));
}

KeyStore::KeyStore()
{
    // Overwrite is on, so this replaces any store set before; the destructor only unsets the
    // variable and does not restore an earlier value.
    setenv("QEL_SOFTKEY_STORE", dir_.path().c_str(), 1);
    environment_.set("QEL_RUNTIME_DIR", (runtime_.path() / "run").string());
    Tokix::SetLibraryFolder(QEL_SOFTKEY_LIBRARY_DIR);
}

KeyStore::~KeyStore()
{
    unsetenv("QEL_SOFTKEY_STORE");
}

std::string KeyStore::Provision(const SealWorld &world, const KeySetup &setup)
{
    const softkey::KeySpec spec = KeySpecOf(world, setup);
    softkey::CreateKey(dir_.path(), spec);
    return softkey::DeviceNameOf(spec);
}

softkey::KeySpec KeySpecOf(const SealWorld &world, const KeySetup &setup)
{
    softkey::KeySpec spec;
    spec.name = setup.name;
    spec.serial = setup.serial;
    spec.kind = setup.kind;
    spec.pin = setup.pin;
    spec.maxRetries = setup.maxRetries;
    spec.privateKeyPem = PrivateKeyPem(setup.key ? *setup.key : world.signerKey);
    spec.certificate = setup.certificate ? *setup.certificate : world.signerCert;
    const Bytes seal = setup.seal ? *setup.seal : world.Seal(world.DefaultSealSpec());
    // With SealPlace::None neither branch runs, so the key holds no seal at all.
    if (setup.place == SealPlace::KeyFile)
        spec.files.emplace_back("seal", Base64(seal));
    if (setup.place == SealPlace::VendorRecord)
        spec.sealRecord = Cat({setup.leadingElement, seal});
    spec.files.insert(spec.files.end(), setup.extraFiles.begin(), setup.extraFiles.end());
    spec.confirmation = setup.confirmation;
    spec.plugged = setup.plugged;
    return spec;
}

void KeyStore::Plug(const std::string &name)
{
    softkey::PlugKey(dir_.path(), name);
}

void KeyStore::Pull(const std::string &name)
{
    softkey::PullKey(dir_.path(), name);
}

} // namespace qel::kit
