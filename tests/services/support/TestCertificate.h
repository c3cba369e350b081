// A self-signed P-256 server certificate for 127.0.0.1 and localhost, written
// as PEM files for TLS tests.
#pragma once

#include <string>

namespace qel::test {

void write_test_certificate(const std::string &certificate_pem, const std::string &key_pem,
	const std::string &common_name = "127.0.0.1");

} // namespace qel::test
