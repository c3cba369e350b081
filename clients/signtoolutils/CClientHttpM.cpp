/*
 * Sends one HTTP/1.1 request with libcurl and keeps the reply body in the object. Run first builds
 * a Request: the URL with its user part taken out, and an explicit header list that carries Basic
 * authorisation made from that user part. It then points the easy handle at both, collects the
 * body through Collect up to kMaxReply, and prints any failure through Report. Post and Get differ
 * only in body and header lines. Reply() is non-empty only after a transfer that ended with
 * CURLE_OK.
 */
#include "CClientHttpM.h"

#include "wire/Base64.h"
#include "wire/CurlPolicy.h"
#include "platform/barrier/exception_barrier.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qel {
namespace {

// PrepareRequest splits this on "\r\n" into "Connection: close" and the Content-Type line.
constexpr char kJsonHeaderLines[] = "Connection: close\r\nContent-Type:application/json;charset='UTF8'";
constexpr char kDefaultHeaderLine[] = "Content-Type: text/html";

struct CurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
    void operator()(char *text) const { curl_free(text); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// Null when curl_url_get fails, which includes a part the URL does not have, such as an absent
// port or user.
CurlPtr<char> UrlPart(CURLU *url, CURLUPart part, unsigned flags = 0)
{
    char *text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK)
        return nullptr;
    return CurlPtr<char>(text);
}

// A header list that wipes its lines when it goes: they may carry the URL's
// password.
class HeaderLines {
public:
    // The destructor body runs before list_ is destroyed, so the lines are wiped while still
    // allocated.
    ~HeaderLines()
    {
        for (curl_slist *line = list_.get(); line; line = line->next)
            OPENSSL_cleanse(line->data, std::strlen(line->data));
    }
    bool Add(const std::string &line)
    {
        curl_slist *list = curl_slist_append(list_.get(), line.c_str());
        if (!list)
            return false;
        // curl_slist_append hands back the same head when the list is not empty; releasing first
        // keeps reset from freeing the list it has just been given. On failure the old list stays
        // as it was.
        list_.release();
        list_.reset(list);
        return true;
    }
    curl_slist *get() const { return list_.get(); }

private:
    CurlPtr<curl_slist> list_;
};

// The request as a URL without its user part, and the header lines in the
// order the client has always written them: Host exactly as in the URL, the
// caller's lines, Content-Length, then Basic authorisation from the URL's
// user part. curl's own Accept and Expect lines are suppressed.
struct Request {
    CurlPtr<CURLU> url;
    HeaderLines headers;
};

// Each failure returns a curl code that Report prints: out of memory, a URL curl rejects, a scheme
// other than http or https, or no host.
CURLcode PrepareRequest(const char *text, const char *headerLines, size_t bodyLength, Request &request)
{
    request.url.reset(curl_url());
    if (!request.url)
        return CURLE_OUT_OF_MEMORY;
    CURLU *url = request.url.get();
    if (curl_url_set(url, CURLUPART_URL, text, 0) != CURLUE_OK)
        return CURLE_URL_MALFORMAT;
    const CurlPtr<char> scheme = UrlPart(url, CURLUPART_SCHEME);
    if (!scheme || (std::strcmp(scheme.get(), "http") != 0 && std::strcmp(scheme.get(), "https") != 0))
        return CURLE_UNSUPPORTED_PROTOCOL;
    const CurlPtr<char> host = UrlPart(url, CURLUPART_HOST);
    if (!host)
        return CURLE_URL_MALFORMAT;
    const CurlPtr<char> port = UrlPart(url, CURLUPART_PORT);
    std::string hostLine = std::string("Host: ") + host.get();
    if (port)
        hostLine += std::string(":") + port.get();

    std::string authorization;
    // User and password are URL-decoded before Base64, so "u:p%40ss@" sends the credentials
    // "u:p@ss".
    if (const CurlPtr<char> user = UrlPart(url, CURLUPART_USER, CURLU_URLDECODE)) {
        const CurlPtr<char> password = UrlPart(url, CURLUPART_PASSWORD, CURLU_URLDECODE);
        std::string credentials = std::string(user.get()) + ":" + (password ? password.get() : "");
        authorization =
            "Authorization: Basic " +
            qel::wire::base64_encode(reinterpret_cast<const unsigned char *>(credentials.data()), credentials.size());
        OPENSSL_cleanse(credentials.data(), credentials.size());
        if (password)
            OPENSSL_cleanse(password.get(), std::strlen(password.get()));
        // Removing the user part keeps curl from sending its own authorisation, so the header
        // built above is the only one.
        curl_url_set(url, CURLUPART_USER, nullptr, 0);
        curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
    }

    bool ok = request.headers.Add(hostLine);
    const std::string lines = headerLines;
    // Each piece between "\r\n" separators becomes its own header line; kDefaultHeaderLine, which
    // has no separator, gives one. The loop ends when start passes the end, two past the last
    // piece.
    for (size_t start = 0; ok && start <= lines.size();) {
        size_t end = lines.find("\r\n", start);
        if (end == std::string::npos)
            end = lines.size();
        ok = request.headers.Add(lines.substr(start, end - start));
        start = end + 2;
    }
    ok = ok && request.headers.Add("Content-Length: " + std::to_string(bodyLength));
    if (ok && !authorization.empty())
        ok = request.headers.Add(authorization);
    OPENSSL_cleanse(authorization.data(), authorization.size());
    // Empty "Accept:" and "Expect:" lines make curl drop the headers it would otherwise add.
    ok = ok && request.headers.Add("Accept:") && request.headers.Add("Expect:");
    return ok ? CURLE_OK : CURLE_OUT_OF_MEMORY;
}

// curl's write callback: a reply past the cap, or one that cannot be kept,
// ends the transfer (curl's write error); nothing may unwind through curl.
size_t Collect(char *data, size_t size, size_t count, void *user)
{
    return qel::RunGuardedOr(size_t{0}, [&]() -> size_t {
        auto *reply = static_cast<std::string *>(user);
        const size_t length = size * count;
        // Written as a subtraction so size plus length cannot overflow; reply never grows past
        // kMaxReply, so the subtraction stays non-negative. Returning 0 instead of length makes
        // curl stop with CURLE_WRITE_ERROR.
        if (length > CClientHttpM::kMaxReply - reply->size())
            return 0;
        reply->append(data, length);
        return length;
    });
}

// Failures go to the standard streams as they always have, with curl's text
// for the code: it never holds the URL. connected: the request was made.
void Report(CURLcode code, bool connected)
{
    switch (code) {
    case CURLE_OK:
    case CURLE_OPERATION_TIMEDOUT:
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
        std::fputs("Server closed connection\n", stdout);
        break;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        std::fputs("reply too large: not read\n", stderr);
        break;
    case CURLE_UNSUPPORTED_PROTOCOL: // once connected: a reply that is not HTTP
        if (connected)
            std::fputs("Server closed connection\n", stdout);
        else
            std::fprintf(stderr, "connect() failed: %s\n", curl_easy_strerror(code));
        break;
    default:
        std::fprintf(stderr, "connect() failed: %s\n", curl_easy_strerror(code));
        break;
    }
}

} // namespace

// withCertificate_ needs both paths non-null; a null path is stored as an empty string.
CClientHttpM::CClientHttpM(const char *certPath, const char *keyPath)
    : certPath_(certPath ? certPath : ""), keyPath_(keyPath ? keyPath : ""), withCertificate_(certPath && keyPath)
{
}

size_t CClientHttpM::Post(const char *url, const char *body)
{
    return Run(url, body ? body : "", kJsonHeaderLines);
}

size_t CClientHttpM::Get(const char *url)
{
    return Run(url, "", kDefaultHeaderLine);
}

size_t CClientHttpM::Run(const char *url, const char *body, const char *headerLines)
{
    // Cleared first so that a refused or failed call leaves no earlier reply behind.
    reply_.clear();
    if (!url)
        return 0;
    qel::wire::init_curl_once();
    const size_t bodyLength = std::strlen(body);
    // request is declared before curl so it is destroyed after it: the easy handle refers to
    // request's URL handle and header list until cleanup.
    Request request;
    const CurlPtr<CURL> curl(curl_easy_init());
    const CURLcode prepared = curl ? PrepareRequest(url, headerLines, bodyLength, request) : CURLE_FAILED_INIT;
    if (prepared != CURLE_OK) {
        Report(prepared, false);
        return 0;
    }

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_CURLU, request.url.get());
    qel::wire::apply_curl_policy(c, "http,https", {kTimeoutMs, 0, 0});
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, request.headers.get());
    // CURLOPT_POSTFIELDS does not copy the body; it is the caller's string, which lasts until
    // curl_easy_perform returns.
    if (bodyLength) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // curl refuses a reply whose announced size passes the cap, with CURLE_FILESIZE_EXCEEDED;
    // Collect applies the same cap to the bytes that actually arrive.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReply));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply_);
    if (withCertificate_) {
        curl_easy_setopt(c, CURLOPT_SSLCERT, certPath_.c_str());
        curl_easy_setopt(c, CURLOPT_SSLKEY, keyPath_.c_str());
    }

    const CURLcode code = curl_easy_perform(c);
    Report(code, true);
    // Any failure, a cut-off reply included, empties reply_, so the returned size is 0 and Reply()
    // is empty.
    if (code != CURLE_OK)
        reply_.clear();
    return reply_.size();
}

} // namespace qel
