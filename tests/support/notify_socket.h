// The socket where a service started by systemd reports its status: tests
// bind one, point NOTIFY_SOCKET at it and read the messages in order.
#pragma once

#include <chrono>
#include <string>

namespace qel::test {

class NotifySocket {
public:
    explicit NotifySocket(const std::string &path);
    ~NotifySocket();
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    // The next message, or "(none)" when none came within the limit.
    std::string next_message(std::chrono::milliseconds limit);

private:
    int fd_;
};

} // namespace qel::test
