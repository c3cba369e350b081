// A certification authority for TLS tests, made with OpenSSL: P-256 keys,
// a self-signed root and the server and client certificates it issues, all
// written as PEM files into a folder.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace qel::test {

struct PemPair {
    std::string certFile;
    std::string keyFile;
};

class TestCa {
public:
    // Writes <name>-ca.pem into folder.
    TestCa(const std::string &folder, const std::string &name);
    ~TestCa();
    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

    const std::string &CaFile() const { return caFile_; }

    // A server certificate for the names of an OpenSSL subjectAltName text,
    // or a client certificate with this common name: <fileName>.crt and .key.
    PemPair IssueServer(const std::string &fileName, const std::string &names = "IP:127.0.0.1,DNS:localhost") const;
    PemPair IssueClient(const std::string &fileName, const std::string &commonName) const;

private:
    PemPair Issue(const std::string &fileName, const std::string &commonName, const std::string &names) const;

    std::string folder_;
    std::string caFile_;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    std::unique_ptr<X509, decltype(&X509_free)> cert_;
};

} // namespace qel::test
