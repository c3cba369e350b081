#include "LoopbackHttpServer.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

namespace qel::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// The script's steps; each connection consumes exactly one.
struct SendReply {
    std::string raw;
};
struct SendSlowly {
    std::string raw;
    size_t chunk;
    std::chrono::milliseconds every;
};
struct StaySilent {};
struct CloseAtOnce {};
using Step = std::variant<SendReply, SendSlowly, StaySilent, CloseAtOnce>;

// The Content-Length of a request head, 0 without one.
size_t ContentLength(const std::string &head)
{
    std::string lower(head);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The search runs on a lower-cased copy so the header matches in any case. The leading CRLF
    // keeps the request line from matching. Since tolower keeps the length, the offset holds in
    // head too, and 17 skips "\r\ncontent-length:". For "...\r\nContent-Length: 42\r\n", stoul
    // skips the space and stops at CR, giving 42.
    const size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
}

http::request<http::string_body> Parse(const std::string &raw)
{
    http::request_parser<http::string_body> parser;
    // Eager parsing lets the one put take the body along with the head. The error code is not
    // checked, so the result is whatever the parser built.
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(asio::buffer(raw), ec);
    return parser.release();
}

} // namespace

class LoopbackHttpServer::Impl {
public:
    // Port 0 lets the system choose a free port. Accept is queued before the thread starts so
    // io_.run has work and does not return at once.
    explicit Impl(const std::optional<Tls> &tls) : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        if (tls) {
            ssl_.emplace(asio::ssl::context::tls_server);
            ssl_->use_certificate_chain_file(tls->certFile);
            ssl_->use_private_key_file(tls->keyFile, asio::ssl::context::pem);
            if (tls->client != ClientCertificate::NotAsked) {
                ssl_->load_verify_file(tls->clientCaFile);
                // verify_peer asks the client for a certificate. Required adds
                // fail_if_no_peer_cert, so the handshake fails without one, while Asked lets a
                // client without a certificate through.
                ssl_->set_verify_mode(asio::ssl::verify_peer | (tls->client == ClientCertificate::Required
                                                                    ? asio::ssl::verify_fail_if_no_peer_cert
                                                                    : 0));
            }
        }
        Accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Impl()
    {
        // Stopping makes run return on the worker thread; joining must finish before the members
        // it uses are destroyed.
        io_.stop();
        thread_.join();
    }

    unsigned short Port() const { return acceptor_.local_endpoint().port(); }
    bool Tls() const { return ssl_.has_value(); }

    void Push(Step step)
    {
        std::lock_guard<std::mutex> guard(lock_);
        script_.push_back(std::move(step));
    }

    std::vector<RecordedRequest> Requests() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }

    // Records the request and hands out the next step of the script.
    Step Take(RecordedRequest request)
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(std::move(request));
        // An empty script still records the request, then closes the connection.
        if (script_.empty())
            return CloseAtOnce{};
        Step step = std::move(script_.front());
        script_.pop_front();
        return step;
    }

private:
    template <class Stream>
    class Session;

    void Accept();

    asio::io_context io_;
    std::optional<asio::ssl::context> ssl_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    // Mutable so the const Requests can lock it.
    mutable std::mutex lock_;
    std::deque<Step> script_;
    std::vector<RecordedRequest> requests_;
};

// Each pending handler holds a shared_ptr to its session. The session lives while an operation is
// outstanding and goes when the last handler ends without starting another.
template <class Stream>
class LoopbackHttpServer::Impl::Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... Args>
    Session(Impl &server, Args &&...args) : server_(server), stream_(std::forward<Args>(args)...)
    {
    }

    void Start()
    {
        // A plain socket reads at once, while TLS shakes hands first. A failed handshake drops the
        // session without recording anything.
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            ReadHead();
        } else {
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](boost::system::error_code ec) {
                                        if (!ec)
                                            self->ReadHead();
                                    });
        }
    }

private:
    void ReadHead()
    {
        // The read may take bytes past the blank line into raw_. headLength counts up to and
        // including "\r\n\r\n".
        asio::async_read_until(stream_, asio::dynamic_buffer(raw_), "\r\n\r\n",
                               [self = this->shared_from_this()](boost::system::error_code ec, size_t headLength) {
                                   if (!ec)
                                       self->ReadBody(headLength);
                               });
    }

    void ReadBody(size_t headLength)
    {
        const size_t total = headLength + ContentLength(raw_.substr(0, headLength));
        // The count subtracts body bytes already read with the head. With a head of 40,
        // Content-Length 10 and raw_ at 45 bytes, 5 more are read. With everything already
        // present, the read asks for 0 and completes at once.
        const size_t missing = total > raw_.size() ? total - raw_.size() : 0;
        asio::async_read(stream_, asio::dynamic_buffer(raw_), asio::transfer_exactly(missing),
                         [self = this->shared_from_this()](boost::system::error_code ec, size_t) {
                             if (!ec)
                                 self->Act();
                         });
    }

    void Act()
    {
        RecordedRequest request;
        request.raw = raw_;
        request.parsed = Parse(raw_);
        if constexpr (!std::is_same_v<Stream, tcp::socket>) {
            // The get1 call hands back a reference that X509_free releases. The zeroed 256-byte
            // buffer takes the common name, cut to fit.
            if (X509 *peer = SSL_get1_peer_certificate(stream_.native_handle())) {
                request.clientCertificate = true;
                char name[256] = {};
                X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
                request.clientCommonName = name;
                X509_free(peer);
            }
        }
        const Step step = server_.Take(std::move(request));
        if (const auto *reply = std::get_if<SendReply>(&step)) {
            // The reply is kept in the member because the buffer refers to it until the write
            // completes. A write error is ignored and the socket shuts either way.
            reply_ = reply->raw;
            asio::async_write(stream_, asio::buffer(reply_),
                              [self = this->shared_from_this()](boost::system::error_code, size_t) { self->Shut(); });
        } else if (const auto *slow = std::get_if<SendSlowly>(&step)) {
            reply_ = slow->raw;
            chunk_ = slow->chunk;
            every_ = slow->every;
            SendNextPiece(0);
        } else if (std::holds_alternative<StaySilent>(step)) {
            // Waits for the client to go; the server's end keeps it alive.
            raw_.clear();
            // With no completion condition, the read lasts until end of stream or an error.
            asio::async_read(stream_, asio::dynamic_buffer(raw_),
                             [self = this->shared_from_this()](boost::system::error_code, size_t) { self->Shut(); });
        } else {
            Shut();
        }
    }

    // The reply from offset on, chunk_ bytes at a time with a pause before
    // each; ends when it is sent or the client has gone.
    void SendNextPiece(size_t offset)
    {
        if (offset >= reply_.size())
            return Shut();
        // With a 10-byte reply and chunk 4, pieces of 4, 4 and 2 go at offsets 0, 4 and 8. The
        // first goes at once, and each is followed by a wait of every_, the last one included
        // before Shut.
        const size_t length = std::min(chunk_, reply_.size() - offset);
        asio::async_write(stream_, asio::buffer(reply_.data() + offset, length),
                          [self = this->shared_from_this(), offset, length](boost::system::error_code ec, size_t) {
                              if (ec)
                                  return self->Shut();
                              self->timer_.expires_after(self->every_);
                              self->timer_.async_wait([self, next = offset + length](boost::system::error_code) {
                                  self->SendNextPiece(next);
                              });
                          });
    }

    void Shut()
    {
        boost::system::error_code ignored;
        // Only the TCP socket is shut, so TLS sends no close_notify. Errors are ignored because
        // the client may already be gone.
        stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.lowest_layer().close(ignored);
    }

    Impl &server_;
    Stream stream_;
    std::string raw_;
    std::string reply_;
    size_t chunk_ = 0;
    std::chrono::milliseconds every_{0};
    // Declared after stream_ because its initializer uses stream_, and members are built in
    // declaration order.
    asio::steady_timer timer_{stream_.get_executor()};
};

void LoopbackHttpServer::Impl::Accept()
{
    // After an error the accept is not re-armed, so the server stops taking connections.
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec)
            return;
        if (ssl_)
            std::make_shared<Session<asio::ssl::stream<tcp::socket>>>(*this, std::move(socket), *ssl_)->Start();
        else
            std::make_shared<Session<tcp::socket>>(*this, std::move(socket))->Start();
        // Re-armed after each connection so the next client is accepted.
        Accept();
    });
}

LoopbackHttpServer::LoopbackHttpServer() : impl_(std::make_unique<Impl>(std::nullopt)) {}

LoopbackHttpServer::LoopbackHttpServer(const Tls &tls) : impl_(std::make_unique<Impl>(tls)) {}

LoopbackHttpServer::~LoopbackHttpServer() = default;

unsigned short LoopbackHttpServer::Port() const
{
    return impl_->Port();
}

std::string LoopbackHttpServer::Origin() const
{
    return std::string(impl_->Tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port());
}

void LoopbackHttpServer::Reply(std::string raw)
{
    impl_->Push(SendReply{std::move(raw)});
}

void LoopbackHttpServer::Reply(int status, const std::string &body)
{
    Reply(HttpReply(status, body));
}

void LoopbackHttpServer::ReplySlowly(std::string raw, size_t chunk, std::chrono::milliseconds every)
{
    impl_->Push(SendSlowly{std::move(raw), chunk, every});
}

void LoopbackHttpServer::Silent()
{
    impl_->Push(StaySilent{});
}

void LoopbackHttpServer::Close()
{
    impl_->Push(CloseAtOnce{});
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const
{
    return impl_->Requests();
}

std::string LoopbackHttpServer::HttpReply(int status, const std::string &body)
{
    // For example, HttpReply(404, "no") gives "HTTP/1.1 404 Status\r\nContent-Length:
    // 2\r\nConnection: close\r\n\r\nno". The close matches the server shutting each socket after
    // its one reply.
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace qel::test
