// The TLS side of a listener: TLS 1.2 or newer, TLS 1.2 only with ECDHE key
// exchange and AEAD ciphers, with the service's certificate chain and key.
#ifndef QEL_SERVICES_TLS_CONTEXT_H
#define QEL_SERVICES_TLS_CONTEXT_H

#include "WebServer.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace qel::services {

// Sets the context up with files; on failure, failure names the file that
// did not load.
boost::system::error_code load_tls_context(boost::asio::ssl::context &context, const TlsFiles &files,
	std::string &failure);

} // namespace qel::services

#endif
