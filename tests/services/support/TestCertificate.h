// A self-signed server certificate for 127.0.0.1 and localhost, on a P-256
// or an RSA key, written as PEM files for TLS tests.
#pragma once

#include <string>

namespace qel::test {

enum class TestKey { p256, rsa2048 };

void write_test_certificate(const std::string &certificate_pem, const std::string &key_pem,
	const std::string &common_name = "127.0.0.1", TestKey kind = TestKey::p256);

} // namespace qel::test
