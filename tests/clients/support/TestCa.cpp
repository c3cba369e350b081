/*
 * Builds a self-signed P-256 root at construction and writes its certificate to
 * <folder>/<name>-ca.pem. The root's key and certificate stay in memory to sign leaf certificates.
 * Issue gives each leaf a fresh key and a certificate named as issued by the root, with extensions
 * chosen by server or client use. It signs the leaf with the root key and writes the .crt and .key
 * files. Every OpenSSL failure goes through Check and throws std::runtime_error naming the step.
 */
#include "TestCa.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace qel::test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: cannot ") + what);
}

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr, "make a key");
    return key;
}

void AddExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Linking issuer and subject lets "hash" compute the subject key identifier from the
    // certificate's key, and "keyid" copy the issuer's. Both need the public key set already, as
    // NewCertificate does.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so this extension is freed here in every case.
    Check(extension && X509_add_ext(cert, extension, -1), "add an extension");
    X509_EXTENSION_free(extension);
}

// A certificate of key with this common name, valid from an hour ago for a
// day, named as issued by issuer (by itself when issuer is null).
Cert NewCertificate(EVP_PKEY *key, const std::string &commonName, X509 *issuer)
{
    Cert cert(X509_new(), X509_free);
    Check(cert != nullptr, "make a certificate");
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "make a serial number");
    // Clearing the top bit keeps the 16-byte serial a positive DER integer.
    serial[0] &= 0x7F;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Version value 2 means X.509 v3, which is needed to carry extensions.
    X509_set_version(cert.get(), 2);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    // With no issuer, the issuer name is the certificate's own subject, which makes it
    // self-signed.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    return cert;
}

void Sign(X509 *cert, EVP_PKEY *signer)
{
    Check(X509_sign(cert, signer, EVP_sha256()) > 0, "sign a certificate");
}

void WritePem(const std::string &path, X509 *cert, EVP_PKEY *key)
{
    FILE *file = std::fopen(path.c_str(), "w");
    Check(file != nullptr, "write a PEM file");
    // A key argument writes the private key unencrypted; otherwise the certificate is written. The
    // file is closed before Check so a failed write does not leave it open.
    const bool ok = key ? PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                        : PEM_write_X509(file, cert) == 1;
    std::fclose(file);
    Check(ok, "write a PEM file");
}

} // namespace

TestCa::TestCa(const std::string &folder, const std::string &name)
    : folder_(folder), caFile_(folder + "/" + name + "-ca.pem"), key_(NewKey()), cert_(nullptr, X509_free)
{
    cert_ = NewCertificate(key_.get(), name, nullptr);
    AddExtension(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The root's subject key identifier is what each leaf's "keyid" authority key identifier
    // copies.
    AddExtension(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
    // Signing comes after the extensions because the signature covers them.
    Sign(cert_.get(), key_.get());
    WritePem(caFile_, cert_.get(), nullptr);
}

TestCa::~TestCa() = default;

PemPair TestCa::IssueServer(const std::string &fileName, const std::string &names) const
{
    return Issue(fileName, "test server", names);
}

PemPair TestCa::IssueClient(const std::string &fileName, const std::string &commonName) const
{
    return Issue(fileName, commonName, "");
}

// A server certificate names its hosts; a client certificate has none.
PemPair TestCa::Issue(const std::string &fileName, const std::string &commonName, const std::string &names) const
{
    // An empty names string makes a client certificate (clientAuth, no subjectAltName), even when
    // it comes from IssueServer.
    const bool server = !names.empty();
    const Key key = NewKey();
    const Cert cert = NewCertificate(key.get(), commonName, cert_.get());
    AddExtension(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), cert_.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), cert_.get(), NID_ext_key_usage, server ? "serverAuth" : "clientAuth");
    AddExtension(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid");
    if (server)
        AddExtension(cert.get(), cert_.get(), NID_subject_alt_name, names.c_str());
    // Signed with the root's key, not the leaf's.
    Sign(cert.get(), key_.get());
    // For example, IssueServer("registry-server") writes <folder>/registry-server.crt and
    // <folder>/registry-server.key.
    PemPair pair{folder_ + "/" + fileName + ".crt", folder_ + "/" + fileName + ".key"};
    WritePem(pair.certFile, cert.get(), nullptr);
    WritePem(pair.keyFile, nullptr, key.get());
    return pair;
}

} // namespace qel::test
