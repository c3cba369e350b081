/*
 * Generates a fresh key, either a P-256 EC key or a 2048-bit RSA key, and builds an X.509 v3
 * certificate whose issuer is its own subject. It adds the loopback names and a CA flag, signs
 * with SHA-256 and writes certificate and key as PEM files. Owned frees each OpenSSL object on
 * every exit, including the throws.
 */
#include "TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qel::test {

namespace {

// The free function becomes a stateless deleter type, so each Owned holds just one pointer.
template <class T, void (*Free)(T *)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

void write_pem(const std::string &path, const std::function<int(FILE *)> &write)
{
	std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
	// PEM writers return 1 on success; any other value, or a file that cannot be opened, throws.
	if (!file || write(file.get()) != 1)
		throw std::runtime_error("cannot write " + path);
}

} // namespace

void write_test_certificate(const std::string &certificate_pem, const std::string &key_pem,
	const std::string &common_name, TestKey kind)
{
	Owned<EVP_PKEY, EVP_PKEY_free> key(kind == TestKey::p256 ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048));
	Owned<X509, X509_free> cert(X509_new());
	if (!key || !cert)
		throw std::runtime_error("cannot make a test certificate");
	// The version field is zero-based, so 2 marks a v3 certificate, which the extensions below
	// need. The certificate is valid from an hour ago until 365 days ahead.
	X509_set_version(cert.get(), 2);
	ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
	X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
	X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
	X509_set_pubkey(cert.get(), key.get());
	X509_NAME *name = X509_get_subject_name(cert.get());
	X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(common_name.c_str()),
		-1, -1, 0);
	X509_set_issuer_name(cert.get(), name);
	X509V3_CTX context;
	X509V3_set_ctx_nodb(&context);
	X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
	for (const auto &[nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
			 std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
		Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
		if (!extension || X509_add_ext(cert.get(), extension.get(), -1) != 1)
			throw std::runtime_error("cannot add a certificate extension");
	}
	if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
		throw std::runtime_error("cannot sign the test certificate");
	write_pem(certificate_pem, [&](FILE *file) { return PEM_write_X509(file, cert.get()); });
	// The key is written without a cipher, so it reads back with no pass phrase.
	write_pem(key_pem,
		[&](FILE *file) { return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

} // namespace qel::test
