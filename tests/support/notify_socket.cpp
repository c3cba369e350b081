/*
 * Binds a Unix datagram socket at a path and reads one datagram per call, with a timeout, so each
 * status message arrives whole and in order.
 */
#include "notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdexcept>

namespace qel::test {

NotifySocket::NotifySocket(const std::string &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path must leave a byte for the terminating NUL, which the zeroed address provides.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    path.copy(address.sun_path, path.size());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + path);
}

NotifySocket::~NotifySocket()
{
    close(fd_);
}

std::string NotifySocket::next_message(std::chrono::milliseconds limit)
{
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(limit.count())) <= 0)
        return "(none)";
    char message[512];
    // A datagram longer than 512 bytes is cut off there.
    ssize_t n = recv(fd_, message, sizeof message, 0);
    return n > 0 ? std::string(message, static_cast<size_t>(n)) : "(none)";
}

} // namespace qel::test
