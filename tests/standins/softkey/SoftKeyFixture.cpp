/*
 * Supplies the helpers the software key tests share: SM2 key pairs made with OpenSSL, their
 * private key as PEM text, a self-signed certificate signed with SM3, and a fixture that gives
 * each test a fresh store folder. Spec builds a key description and keeps its key pair in lastKey,
 * and Create writes that description into the store and returns the device name. OpenKey connects,
 * opens the SM2 application and its container, and closes them in reverse order. The store path is
 * put into QEL_SOFTKEY_STORE before the two Tokix instances are fetched.
 */
#include "SoftKeyFixture.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

namespace qel::softkey::test {

PKey MakeSm2Key()
{
    return PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), EVP_PKEY_free);
}

std::string PrivateKeyPem(EVP_PKEY *key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    // BIO_get_mem_data returns the length and points data into the BIO's own buffer, so the string
    // copies it before the BIO is freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size);
}

Bytes SelfSignedCertificate(EVP_PKEY *key, const std::string &commonName)
{
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // Version value 2 is X.509 v3. Validity runs from now for 365 days of 86400 seconds.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    // Issuer is the same as subject, and the key signs its own certificate with SM3.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key);
    EXPECT_GT(X509_sign(cert.get(), key, EVP_sm3()), 0);
    unsigned char *der = nullptr;
    // Given a null pointer, i2d_X509 allocates der. The bytes are copied out, then the buffer is
    // released with OPENSSL_free.
    int length = i2d_X509(cert.get(), &der);
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

Bytes ToBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

void UseSoftKeyLibraries()
{
    Tokix::SetLibraryFolder(QEL_SOFTKEY_DIR);
}

SoftKeyTest::SoftKeyTest() : store(storeFolder.path())
{
    setenv("QEL_SOFTKEY_STORE", store.c_str(), 1);
    UseSoftKeyLibraries();
    plain = Tokix::GetTokixInstance(kPlainVendor, kPlainProduct);
    display = Tokix::GetTokixInstance(kDisplayVendor, kDisplayProduct);
}

softkey::KeySpec SoftKeyTest::Spec(const std::string &serial, softkey::DeviceKind kind)
{
    // Each call makes a new key pair and replaces lastKey, so lastKey belongs to the most recent
    // Spec, not to the most recent Create.
    lastKey = MakeSm2Key();
    softkey::KeySpec spec;
    spec.serial = serial;
    spec.kind = kind;
    spec.pin = kPin;
    spec.privateKeyPem = PrivateKeyPem(lastKey.get());
    spec.certificate = SelfSignedCertificate(lastKey.get(), "holder " + serial);
    spec.plugged = true;
    return spec;
}

std::string SoftKeyTest::Create(const softkey::KeySpec &spec)
{
    softkey::CreateKey(store, spec);
    return softkey::DeviceNameOf(spec);
}

OpenKey::OpenKey(Tokix &tokix, const std::string &name) : tokix(tokix)
{
    // SKF_ConnectDev takes a writable char pointer, so it gets a copy rather than the caller's
    // string.
    std::string copy = name;
    EXPECT_EQ(tokix.SKF_ConnectDev(copy.data(), &device), SAR_OK);
    char application_name[] = "SM2", container_name[] = "SM2CONTAINER";
    EXPECT_EQ(tokix.SKF_OpenApplication(device, application_name, &application), SAR_OK);
    EXPECT_EQ(tokix.SKF_OpenContainer(application, container_name, &container), SAR_OK);
}

OpenKey::~OpenKey()
{
    // Closes in reverse order of opening: the container, then the application, then the device.
    tokix.SKF_CloseContainer(container);
    tokix.SKF_CloseHandle(application);
    tokix.SKF_DisConnectDev(device);
}

ULONG OpenKey::VerifyPin(const char *pin, ULONG *retries)
{
    // The PIN is copied for the same reason, because SKF_VerifyPIN takes a writable string.
    std::string copy = pin;
    ULONG left = 0;
    // When the caller does not ask for a retry count, a local variable receives it.
    return tokix.SKF_VerifyPIN(application, USER_TYPE, copy.data(), retries ? retries : &left);
}

} // namespace qel::softkey::test
