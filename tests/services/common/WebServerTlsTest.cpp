// The listener's TLS: which suites a client offering only one of them gets,
// on an RSA and on an EC certificate.
#include "tests/services/support/QuietListener.h"
#include "tests/services/support/TestCertificate.h"
#include "services/common/WebServer.h"

#include "tests/support/temp_dir.h"
#include "platform/files/unique_fd.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <memory>

namespace {

using namespace qel;
using test::TestKey;

// A TLS listener on a free loopback port with a certificate of this kind.
test::QuietListener tls_listener(const test::TempDir &dir, TestKey kind)
{
	const std::string certificate = dir.file("server.crt"), key = dir.file("server.key");
	test::write_test_certificate(certificate, key, "127.0.0.1", kind);
	services::ServerOptions options;
	options.tls = services::TlsFiles{certificate, key};
	return test::QuietListener(options);
}

// Whether a TLS client that offers only these suites (TLS 1.2), or TLS 1.3,
// completes a handshake.
bool handshakes(uint16_t port, const char *tls12_suites)
{
	std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
	SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
	if (tls12_suites) {
		SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
		if (SSL_CTX_set_cipher_list(context.get(), tls12_suites) != 1)
			return false;
	}
	const platform::UniqueFd socket = test::connect_loopback(port);
	const timeval limit{10, 0};
	setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
	std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), SSL_free);
	SSL_set_fd(tls.get(), socket.get());
	return SSL_connect(tls.get()) == 1;
}

TEST(WebServerTls, OnlyEphemeralKeyExchangeWithAuthenticatedEncryption)
{
	struct Case {
		TestKey key;
		const char *suites; // TLS 1.2 suites the client offers; null: TLS 1.3
		bool handshakes;
	};
	const Case cases[] = {
		{TestKey::rsa2048, "ECDHE-RSA-AES128-GCM-SHA256", true},
		{TestKey::rsa2048, "ECDHE-RSA-CHACHA20-POLY1305", true},
		{TestKey::rsa2048, "AES128-GCM-SHA256", false},       // RSA key exchange
		{TestKey::rsa2048, "AES256-SHA", false},              // RSA key exchange, CBC, SHA-1
		{TestKey::rsa2048, "ECDHE-RSA-AES128-SHA", false},    // CBC with SHA-1
		{TestKey::rsa2048, "ECDHE-RSA-AES256-SHA384", false}, // CBC
		{TestKey::rsa2048, "DHE-RSA-AES128-GCM-SHA256", false},
		{TestKey::rsa2048, nullptr, true},
		{TestKey::p256, "ECDHE-ECDSA-AES256-GCM-SHA384", true},
		{TestKey::p256, "ECDHE-ECDSA-AES128-SHA", false},
		{TestKey::p256, "ECDHE-ECDSA-AES128-SHA256", false},
		{TestKey::p256, nullptr, true},
	};
	for (const auto key : {TestKey::rsa2048, TestKey::p256}) {
		test::TempDir dir;
		const auto listener = tls_listener(dir, key);
		for (const auto &c : cases) {
			if (c.key != key)
				continue;
			SCOPED_TRACE(c.suites ? c.suites : "TLS 1.3");
			EXPECT_EQ(handshakes(listener.port(), c.suites), c.handshakes);
		}
	}
}

} // namespace
