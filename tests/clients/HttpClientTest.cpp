// qelHttpPost and qelHttpGet against a raw loopback server: the exact request
// text, what each kind of reply gives, time-outs, refused and unsupported
// addresses, client certificates and the server's certificate check.
#include "clients/signtoolutils/CClientHttpM.h"
#include "tests/clients/support/LoopbackHttpServer.h"
#include "tests/clients/support/TestCa.h"
#include "clients/signtoolutils/qelSignToolUtils.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace qel::test {
namespace {

// Replies are released with free, the allocator that owns them.
struct FreeDeleter {
    void operator()(char *text) const { std::free(text); }
};
using Reply = std::unique_ptr<char, FreeDeleter>;

std::optional<std::string> Text(const Reply &reply)
{
    // Keeps a null reply apart from an empty text, so an expectation of nullopt passes only for
    // null.
    return reply ? std::optional<std::string>(reply.get()) : std::nullopt;
}

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A loopback port nobody listens on.
unsigned short ClosedPort()
{
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor closes when the function returns,
    // leaving the port with no listener.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// Header lines of the POST form, which the expected request texts below use.
constexpr const char *kJsonLines = "Connection: close\r\nContent-Type:application/json;charset='UTF8'\r\n";

struct RequestCase {
    const char *name;
    bool post;
    const char *body;
    std::string urlTail;  // after "http://", with HOST for 127.0.0.1:<port>
    std::string expected; // HOST likewise
};

TEST(HttpRequest, IsWrittenHeaderByHeader)
{
    // With an empty or null body, qelHttpPost sends a GET with the JSON lines and Content-Length
    // 0; a single blank already makes a POST. qelHttpGet sends text/html instead. A user part in
    // the URL becomes a Basic Authorization line after the other headers.
    const RequestCase cases[] = {
        {"empty body: a GET with the JSON lines", true, "", "HOST/iam/token?a=1&b=%41",
         std::string("GET /iam/token?a=1&b=%41 HTTP/1.1\r\nHost: HOST\r\n") + kJsonLines + "Content-Length: 0\r\n\r\n"},
        {"null body: the same", true, nullptr, "HOST/x",
         std::string("GET /x HTTP/1.1\r\nHost: HOST\r\n") + kJsonLines + "Content-Length: 0\r\n\r\n"},
        {"one blank: a POST", true, " ", "HOST/iam/token",
         std::string("POST /iam/token HTTP/1.1\r\nHost: HOST\r\n") + kJsonLines + "Content-Length: 1\r\n\r\n "},
        {"JSON body", true, "{\"k\":\"v\"}", "HOST",
         std::string("POST / HTTP/1.1\r\nHost: HOST\r\n") + kJsonLines + "Content-Length: 9\r\n\r\n{\"k\":\"v\"}"},
        {"GET: the default line", false, nullptr, "HOST/update.json",
         "GET /update.json HTTP/1.1\r\nHost: HOST\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n"},
        {"user part: Basic authorisation last", false, nullptr, "user:p%40ss@HOST/a",
         "GET /a HTTP/1.1\r\nHost: HOST\r\nContent-Type: text/html\r\nContent-Length: 0\r\n"
         "Authorization: Basic dXNlcjpwQHNz\r\n\r\n"},
    };
    for (const RequestCase &c : cases) {
        // A fresh server for each case, so Requests holds only that case's one request.
        LoopbackHttpServer server;
        server.Reply(200, "ok");
        const std::string host = "127.0.0.1:" + std::to_string(server.Port());
        const std::string url = "http://" + Replace(c.urlTail, "HOST", host);
        const Reply reply(c.post ? qelHttpPost(url.c_str(), c.body, nullptr, nullptr)
                                 : qelHttpGet(url.c_str(), nullptr, nullptr));
        EXPECT_EQ(Text(reply), "ok") << c.name;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        // Compares the raw bytes, so header order, spacing and line ends all count.
        EXPECT_EQ(requests[0].raw, Replace(c.expected, "HOST", host)) << c.name;
    }
}

TEST(HttpRequest, HostLineNamesTheHostAsTheUrlDoes)
{
    LoopbackHttpServer server;
    server.Reply(200, "ok");
    // The name resolves to the server; the line names it as the URL does.
    const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/";
    const Reply reply(qelHttpGet(url.c_str(), nullptr, nullptr));
    ASSERT_EQ(server.Requests().size(), 1u);
    // Checks that the Host line keeps the name "localhost" with its port, as written in the URL.
    EXPECT_EQ(server.Requests()[0].parsed[boost::beast::http::field::host],
              "localhost:" + std::to_string(server.Port()));
}

struct ReplyCase {
    const char *name;
    // Expected null when the reply is missing, empty, cut short or not HTTP.
    std::optional<std::string> raw; // none: the server closes at once
    std::optional<std::string> expected;
};

TEST(HttpReply, AnyCompleteReplyGivesItsBodyUpToAZeroByte)
{
    // Status codes do not matter: a complete body is returned as text for 200, 404, 500 and a 302
    // alike, and a zero byte ends the text. An empty body, a body shorter than its Content-Length,
    // a close before any reply and a non-HTTP reply all give null.
    const ReplyCase cases[] = {
        {"200", LoopbackHttpServer::HttpReply(200, "{\"a\":1}"), "{\"a\":1}"},
        {"404 with a body", LoopbackHttpServer::HttpReply(404, "not here"), "not here"},
        {"500 with a body", LoopbackHttpServer::HttpReply(500, "broken"), "broken"},
        {"a redirect is not followed", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved",
         "moved"},
        {"zero byte inside", LoopbackHttpServer::HttpReply(200, std::string("ab\0cd", 5)), "ab"},
        {"empty body", LoopbackHttpServer::HttpReply(200, ""), std::nullopt},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", std::nullopt},
        {"closed before a reply", std::nullopt, std::nullopt},
        {"not HTTP", "garbage\r\n\r\n", std::nullopt},
    };
    for (const ReplyCase &c : cases) {
        LoopbackHttpServer server;
        if (c.raw)
            server.Reply(*c.raw);
        else
            server.Close();
        // The server is still expected to see the one POST, even when its reply is unusable.
        const Reply reply(qelHttpPost((server.Origin() + "/q").c_str(), "x", nullptr, nullptr));
        EXPECT_EQ(Text(reply), c.expected) << c.name;
        EXPECT_EQ(server.Requests().size(), 1u) << c.name;
    }
}

// A server that sends more than a reply can be is not read to its end into
// memory, whether it says so beforehand or not.
TEST(HttpReply, RepliesOver16MiBGiveNull)
{
    // One byte over the limit. The "just within" case sends exactly kMaxReply bytes and expects
    // them all back.
    const std::string big(CClientHttpM::kMaxReply + 1, 'x');
    const ReplyCase cases[] = {
        {"declared", LoopbackHttpServer::HttpReply(200, big), std::nullopt},
        {"undeclared", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, std::nullopt},
        {"just within", LoopbackHttpServer::HttpReply(200, big.substr(1)), big.substr(1)},
    };
    for (const ReplyCase &c : cases) {
        LoopbackHttpServer server;
        server.Reply(*c.raw);
        const Reply reply(qelHttpGet(server.Origin().c_str(), nullptr, nullptr));
        EXPECT_EQ(Text(reply), c.expected) << c.name;
    }
}

TEST(HttpReply, SilentServerGivesNullAfterFiveSeconds)
{
    LoopbackHttpServer server;
    server.Silent();
    const auto start = std::chrono::steady_clock::now();
    const Reply reply(qelHttpGet(server.Origin().c_str(), nullptr, nullptr));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply, nullptr);
    // The bounds around the five-second time-out leave room for scheduling delay on both sides.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::milliseconds(6500));
}

TEST(HttpReply, UnreachableOrUnsupportedAddressesGiveNullAtOnce)
{
    LoopbackHttpServer server;
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    const std::string port = std::to_string(server.Port());
    for (const std::string &url : {refused, "ftp://127.0.0.1:" + port + "/", std::string("file:///etc/hostname"),
                                   "127.0.0.1:" + port, std::string("http://"), std::string()}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Reply(qelHttpPost(url.c_str(), " ", nullptr, nullptr)), nullptr) << url;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << url;
    }
    EXPECT_EQ(Reply(qelHttpGet(nullptr, nullptr, nullptr)), nullptr);
    // None of these, including the ftp and schemeless forms that name the server's port, may reach
    // the server.
    EXPECT_TRUE(server.Requests().empty());
}

// HTTPS with a server certificate of the test CA, which the setting adds to
// the trust roots.
class HttpsRequest : public ::testing::Test {
protected:
    // Makes the test CA trusted for every test of this fixture; tests can unset it to check the
    // default trust roots.
    void SetUp() override { env.set("QEL_HTTP_CA_FILE", ca.CaFile()); }

    ScopedEnvironment env;
    TempDir dir;
    // Members are initialised in declaration order, so dir exists before the CA writes its files
    // under it.
    TestCa ca{dir.path().string(), "trusted"};
    PemPair serverPair = ca.IssueServer("server");
    PemPair clientPair = ca.IssueClient("client", "registry client");
};

TEST_F(HttpsRequest, ClientCertificateOnlyWithBothFiles)
{
    struct Case {
        const char *name;
        const char *cert;
        const char *key;
        bool presented;
    } cases[] = {
        {"certificate and key", clientPair.certFile.c_str(), clientPair.keyFile.c_str(), true},
        {"certificate without its key", clientPair.certFile.c_str(), nullptr, false},
        {"key without its certificate", nullptr, clientPair.keyFile.c_str(), false},
        {"neither", nullptr, nullptr, false},
    };
    for (const Case &c : cases) {
        LoopbackHttpServer server({serverPair.certFile, serverPair.keyFile, ca.CaFile(),
                                   LoopbackHttpServer::ClientCertificate::Asked});
        server.Reply(200, "secure");
        const Reply reply(qelHttpPost((server.Origin() + "/t").c_str(), " ", c.cert, c.key));
        EXPECT_EQ(Text(reply), "secure") << c.name;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].clientCertificate, c.presented) << c.name;
        EXPECT_EQ(requests[0].clientCommonName, c.presented ? "registry client" : "") << c.name;
    }
}

TEST_F(HttpsRequest, ServerMustBeTrustedAndNamedByTheAddress)
{
    TestCa other(dir.path().string(), "other");
    const PemPair untrusted = other.IssueServer("untrusted");
    // Issued by the trusted CA but for registry.example, while the address names 127.0.0.1.
    const PemPair wrongName = ca.IssueServer("wrong-name", "DNS:registry.example");
    for (const PemPair &pair : {untrusted, wrongName}) {
        LoopbackHttpServer server({pair.certFile, pair.keyFile, "", LoopbackHttpServer::ClientCertificate::NotAsked});
        server.Reply(200, "should not be read");
        EXPECT_EQ(Reply(qelHttpGet(server.Origin().c_str(), nullptr, nullptr)), nullptr) << pair.certFile;
        // Both failures must happen in the handshake, before any request text is sent.
        EXPECT_TRUE(server.Requests().empty()) << pair.certFile;
    }

    // Without the setting the test CA is not trusted either.
    env.unset("QEL_HTTP_CA_FILE");
    // The same server pair that the trusted tests use, now refused because the CA setting is gone.
    LoopbackHttpServer server({serverPair.certFile, serverPair.keyFile, "",
                               LoopbackHttpServer::ClientCertificate::NotAsked});
    EXPECT_EQ(Reply(qelHttpGet(server.Origin().c_str(), nullptr, nullptr)), nullptr);
}

TEST_F(HttpsRequest, RequiredClientCertificateMissingGivesNull)
{
    LoopbackHttpServer server({serverPair.certFile, serverPair.keyFile, ca.CaFile(),
                               LoopbackHttpServer::ClientCertificate::Required});
    server.Reply(200, "secure");
    // Only the certificate is given without its key, so none is presented and a server that
    // requires one ends the handshake.
    EXPECT_EQ(Reply(qelHttpPost(server.Origin().c_str(), " ", clientPair.certFile.c_str(), nullptr)), nullptr);
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
} // namespace qel::test
