// One running copy of a desktop program per user. The first start holds the
// named mutex and listens on "<runtime dir>/<name>.sock"; a later start
// finds the mutex taken, hands its text (a document to open) to the first
// over that socket and ends.
#ifndef QEL_DESKTOP_SINGLE_INSTANCE_H
#define QEL_DESKTOP_SINGLE_INSTANCE_H

#include "platform/ipc/named_mutex.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel::desktop {

class SingleInstance {
public:
    static constexpr size_t kMaxText = 8192;

    explicit SingleInstance(const std::string &name);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False when another copy holds the name (or the mutex cannot be made:
    // then this copy runs on its own rather than not at all).
    bool IsPrimary() const { return primary_; }

    // Secondary: gives text to the first copy; false when none listens.
    bool HandOver(std::string_view text) const;

    // Primary: the listening socket, readable when a later start connects;
    // -1 when there is none.
    int ListenFd() const { return listen_fd_; }

    // Primary: the text of one waiting later start; nothing when the peer is
    // not this user, sends too much or too slowly.
    std::optional<std::string> Receive() const;

private:
    qel::platform::NamedMutex mutex_;
    std::filesystem::path socket_path_;
    bool primary_ = false;
    int listen_fd_ = -1;
};

} // namespace qel::desktop

#endif
