// The Boost.Beast names the listener's sessions are written with, and the
// two streams a session runs over.
#ifndef QEL_SERVICES_SESSION_TYPES_H
#define QEL_SERVICES_SESSION_TYPES_H

#include "ServerShared.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace qel::services::sessions {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

using Shared = WebServer::Shared;

} // namespace qel::services::sessions

#endif
