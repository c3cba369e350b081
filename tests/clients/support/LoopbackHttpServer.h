// An HTTP or HTTPS server on a free loopback port for client tests: it
// records each request as raw bytes and parsed, with the client certificate
// it was shown, and answers from a script, one step per request in order:
// raw reply bytes, sent at once or trickled, silence until the client goes,
// or an immediate close.
#pragma once

#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

struct RecordedRequest {
    std::string raw;
    boost::beast::http::request<boost::beast::http::string_body> parsed;
    bool clientCertificate = false;
    std::string clientCommonName;
};

class LoopbackHttpServer {
public:
    enum class ClientCertificate { NotAsked, Asked, Required };
    struct Tls {
        std::string certFile, keyFile;
        std::string clientCaFile; // trust roots for client certificates
        ClientCertificate client = ClientCertificate::NotAsked;
    };

    LoopbackHttpServer();
    explicit LoopbackHttpServer(const Tls &tls);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    unsigned short Port() const;
    // "http://127.0.0.1:<port>" or "https://..."
    std::string Origin() const;

    void Reply(std::string raw);
    // A reply with this status line, Content-Length and the body.
    void Reply(int status, const std::string &body);
    // The reply a chunk at a time, with a pause before each next chunk.
    void ReplySlowly(std::string raw, size_t chunk, std::chrono::milliseconds every);
    void Silent();
    void Close();

    std::vector<RecordedRequest> Requests() const;

    // A reply with this status, Content-Length, "Connection: close" and body.
    static std::string HttpReply(int status, const std::string &body);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qel::test
