/*
 * Builds the server-side TLS context for a listener: it restricts protocol versions and TLS 1.2
 * suites, prefers the server's suite order, and loads the certificate chain and then the private
 * key, stopping at the first file that fails.
 */
#include "TlsContext.h"

#include <openssl/ssl.h>

namespace qel::services {

namespace {

// TLS 1.2 suites: ephemeral key exchange and authenticated encryption only
// (TLS 1.3 has nothing else).
constexpr char tls12_ciphers[] = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
								 "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
								 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

} // namespace

boost::system::error_code load_tls_context(boost::asio::ssl::context &context, const TlsFiles &files,
	std::string &failure)
{
	using ssl = boost::asio::ssl::context;
	boost::system::error_code error;
	// Old protocols are refused both through Asio's options and through the OpenSSL minimum
	// version set next.
	context.set_options(ssl::default_workarounds | ssl::no_sslv2 | ssl::no_sslv3 | ssl::no_tlsv1 | ssl::no_tlsv1_1 |
		ssl::single_dh_use);
	SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
	// This list governs TLS 1.2 only; TLS 1.3 suites are configured separately in OpenSSL.
	SSL_CTX_set_cipher_list(context.native_handle(), tls12_ciphers);
	SSL_CTX_set_options(context.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
	context.use_certificate_chain_file(files.certificate.string(), error);
	if (error) {
		failure = "certificate " + files.certificate.string();
		return error;
	}
	context.use_private_key_file(files.key.string(), ssl::pem, error);
	// failure is written only on error; on success it is left as the caller had it and the
	// returned code is clear.
	if (error)
		failure = "private key " + files.key.string();
	return error;
}

} // namespace qel::services
