/*
 * Lets only one copy of a program run per user. The constructor tries the named mutex; the copy
 * that acquires it binds a listening socket in the runtime folder, while one that finds the mutex
 * held becomes secondary. A secondary calls HandOver, which connects, sends its text, half-closes
 * and waits until the primary closes. The primary calls Receive when ListenFd is readable: it
 * accepts one connection, checks the peer's user, and reads until end of file within a time and
 * size limit.
 */
#include "SingleInstance.h"

#include "platform/ipc/runtime_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel::desktop {

namespace {
// Per wait, not for the whole read: a peer silent for one second ends the read with nothing.
constexpr int kReadTimeoutMs = 1000;
// Twenty tries 100 ms apart give a starting first copy about two seconds to begin listening.
constexpr int kConnectAttempts = 20;
constexpr useconds_t kConnectPause = 100 * 1000;

bool SocketAddress(const std::filesystem::path &path, sockaddr_un *address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The ">=" keeps at least one zeroed byte from the memset after the path, so sun_path stays
    // NUL-terminated.
    if (path.empty() || path.native().size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.native().size());
    return true;
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        // MSG_NOSIGNAL makes a peer that closed early show as an error here instead of a SIGPIPE.
        const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
} // namespace

SingleInstance::SingleInstance(const std::string &name) : mutex_(name)
{
    const auto status = mutex_.status();
    // Any status but already_held counts as primary, so a mutex that could not be made still lets
    // this copy run, only without a socket.
    primary_ = status != qel::platform::NamedMutex::Status::already_held;
    // Set for both roles: the primary binds it and a secondary connects to it.
    if (auto folder = qel::platform::runtime_dir())
        socket_path_ = *folder / (name + ".sock");
    if (status != qel::platform::NamedMutex::Status::acquired)
        return;

    sockaddr_un address;
    if (!SocketAddress(socket_path_, &address))
        return;
    // Non-blocking, so accept4 in Receive returns at once instead of hanging when no one is
    // waiting.
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0)
        return;
    // Holding the mutex, any socket file left there is a dead copy's.
    unlink(socket_path_.c_str());
    // On failure listen_fd_ goes back to -1, which ListenFd and Receive both read as no socket.
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listen_fd_, 8) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
    }
}

SingleInstance::~SingleInstance()
{
    // Only the copy that bound the socket removes its file.
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());
    }
}

bool SingleInstance::HandOver(std::string_view text) const
{
    sockaddr_un address;
    // A text over kMaxText is refused before connecting, as Receive would drop it anyway.
    if (primary_ || text.size() > kMaxText || !SocketAddress(socket_path_, &address))
        return false;
    // The first copy may hold the mutex a moment before it listens.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // The write half-close gives Receive its end of file, which is what marks the text as
            // complete.
            const bool sent = WriteAll(fd, text) && shutdown(fd, SHUT_WR) == 0;
            char done;
            // Wait for the first copy to close its end: the text has arrived.
            const bool taken = sent && recv(fd, &done, 1, 0) == 0;
            close(fd);
            return taken;
        }
        close(fd);
        // A fresh socket is made on each try rather than reusing one whose connect failed.
        usleep(kConnectPause);
    }
    return false;
}

std::optional<std::string> SingleInstance::Receive() const
{
    if (listen_fd_ < 0)
        return std::nullopt;
    // The accepted socket is blocking, and each recv below is reached only after poll says data or
    // end of file is there.
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    std::optional<std::string> text;
    // SO_PEERCRED gives the connecting process's credentials; a peer of another effective user is
    // closed without reading.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 && peer.uid == geteuid()) {
        std::string received;
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, kReadTimeoutMs) <= 0)
                break;
            char chunk[1024];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file: the peer half-closed, so what was read is the whole text.
            if (n == 0) {
                text = std::move(received);
                break;
            }
            // Example: 8000 bytes read plus a 1024-byte chunk makes 9024 > 8192, so the read stops
            // and nothing is returned.
            if (n < 0 || received.size() + static_cast<size_t>(n) > kMaxText)
                break;
            received.append(chunk, static_cast<size_t>(n));
        }
    }
    close(fd);
    return text;
}

} // namespace qel::desktop
