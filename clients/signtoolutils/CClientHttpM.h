// CClientHttpM: one HTTP or HTTPS request through libcurl, written header by
// header as this client has always sent it, waiting at most 5000 ms for a
// reply of at most 16 MiB.
#pragma once

#include <cstddef>
#include <string>

namespace qel {

class CClientHttpM {
public:
    // The client certificate and key are used only when both are given.
    CClientHttpM(const char *certPath, const char *keyPath);
    virtual ~CClientHttpM() = default;
    CClientHttpM(const CClientHttpM &) = delete;
    CClientHttpM &operator=(const CClientHttpM &) = delete;

    // A non-empty body makes a POST, an empty or null one a GET, both with the
    // JSON header lines. Returns the reply length, 0 when there is none.
    size_t Post(const char *url, const char *body);
    // A GET with the default header line.
    size_t Get(const char *url);

    // The body of the last complete reply, whatever its status.
    const std::string &Reply() const { return reply_; }

    static constexpr long kTimeoutMs = 5000;
    // A longer reply is not collected: the request fails as one that broke off.
    static constexpr size_t kMaxReply = size_t(16) << 20;

private:
    size_t Run(const char *url, const char *body, const char *headerLines);

    std::string reply_;
    std::string certPath_, keyPath_;
    bool withCertificate_;
};

} // namespace qel
