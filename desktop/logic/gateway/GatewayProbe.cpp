/*
 * Finds out what listens at a gateway address. It resolves the host, takes the first address that
 * accepts a TCP connection in time and checks the listener's owner. It then sends a ClientHello
 * that OpenSSL writes into memory and reads the first two bytes of the answer. Addresses that do
 * not connect are skipped, and the first one that does decides the result.
 */
#include "GatewayProbe.h"

#include "platform/ipc/socket_peer.h"
#include "platform/ipc/user_account.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace qel::desktop {

namespace {

struct Socket {
    explicit Socket(int descriptor) : fd(descriptor) {}
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    ~Socket()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd;
};

bool Ready(int fd, short events, int timeout_ms)
{
    pollfd wanted{fd, events, 0};
    // POLLHUP and POLLERR count as ready, so a failed connection or a closed peer ends the wait
    // and the next call reports it.
    return poll(&wanted, 1, timeout_ms) == 1 && (wanted.revents & (events | POLLHUP | POLLERR));
}

// The address's TCP connection within the time, or -1.
int ConnectWithin(const addrinfo &address, int timeout_ms)
{
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return -1;
    int error = 0;
    socklen_t length = sizeof error;
    // A non-blocking connect usually returns EINPROGRESS, and the outcome is known only once the
    // socket turns writable and SO_ERROR reads 0. For example, a refused port turns ready with a
    // non-zero SO_ERROR and yields -1.
    if ((connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) ||
        !Ready(fd, POLLOUT, timeout_ms) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The account the document service may run as besides this user and root,
// as the client library takes it.
std::optional<uid_t> ServiceAccount()
{
    const char *name = std::getenv("QEL_DOCSERVICE_USER");
    // An unset or empty variable falls back to the built-in account name.
    return platform::account_id(name && *name ? name : platform::service_account_name);
}

bool IsAddress(const std::string &host)
{
    // Sixteen bytes hold either an IPv4 or an IPv6 address.
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The ClientHello OpenSSL opens a handshake with for the host.
std::string ClientHello(const std::string &host)
{
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(context ? SSL_new(context.get()) : nullptr, SSL_free);
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    // SSL_set_bio has not run yet, so the memory buffers are freed here. After that call they are
    // freed together with the SSL object.
    if (!ssl || !in || !out) {
        BIO_free(in);
        BIO_free(out);
        return {};
    }
    SSL_set_bio(ssl.get(), in, out);
    SSL_set_connect_state(ssl.get());
    // A server name is sent only for host names, never for literal addresses.
    if (!IsAddress(host))
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    SSL_do_handshake(ssl.get()); // writes the greeting, then waits for an answer it never gets
    char *data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

bool SendAll(int fd, const std::string &bytes, int timeout_ms)
{
    for (size_t sent = 0; sent < bytes.size();) {
        if (!Ready(fd, POLLOUT, timeout_ms))
            return false;
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return true;
}

// A TLS record starts with its type (an alert or a handshake) and the
// major version 3.
bool AnswersWithTls(int fd, int timeout_ms)
{
    unsigned char head[2];
    size_t read = 0;
    while (read < sizeof head && Ready(fd, POLLIN, timeout_ms)) {
        const ssize_t n = recv(fd, head + read, sizeof head - read, 0);
        // Stops on end of stream or a real error. EAGAIN and EINTR just wait again.
        if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
            break;
        read += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return read == sizeof head && (head[0] == 0x15 || head[0] == 0x16) && head[1] == 0x03;
}

} // namespace

GatewayListener ProbeGatewayListener(const std::string &address, int port, int timeout_ms)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // The port keeps its low 16 bits, so 65979, for example, becomes 443.
    if (getaddrinfo(address.c_str(), std::to_string(static_cast<unsigned>(port) & 0xFFFFu).c_str(), &hints, &found) !=
        0)
        return GatewayListener::unknown;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    for (const addrinfo *at = found; at; at = at->ai_next) {
        const Socket connection(ConnectWithin(*at, timeout_ms));
        if (connection.fd < 0)
            continue;
        // A listener whose owner fails the check ends the probe as unknown, without trying further
        // addresses.
        if (!platform::listener_owner_trusted(connection.fd, ServiceAccount()))
            return GatewayListener::unknown;
        const std::string hello = ClientHello(address);
        if (hello.empty() || !SendAll(connection.fd, hello, timeout_ms))
            return GatewayListener::unknown;
        return AnswersWithTls(connection.fd, timeout_ms) ? GatewayListener::tls : GatewayListener::plain;
    }
    return GatewayListener::unknown;
}

} // namespace qel::desktop
