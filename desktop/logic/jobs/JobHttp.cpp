/*
 * Wraps libcurl easy transfers for a signing job. Begin checks the URL's scheme with libcurl's URL
 * parser, then builds the header list and a handle carrying the shared policy. Download, PostJson
 * and PostFile add their own options and hand the handle to Perform. Perform hooks in the optional
 * progress callback, runs the transfer and turns libcurl's code and the HTTP status into an
 * HttpOutcome. Downloads stream through a Sink, which counts bytes against the size cap and writes
 * them to the caller's descriptor. Every libcurl object is held in a CurlPtr, so it is freed on
 * each return path.
 */
#include "JobHttp.h"

#include "wire/CurlPolicy.h"

#include <curl/curl.h>

#include <unistd.h>

#include <memory>

namespace qel::desktop {

namespace {
constexpr long kMaxRedirects = 5;

// There is one overload per libcurl type, so a CurlPtr<T> is always freed with the matching
// libcurl cleanup call.
struct CurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
    void operator()(curl_mime *mime) const { curl_mime_free(mime); }
    void operator()(char *text) const { curl_free(text); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// "http" or "https", else empty.
std::string WebScheme(std::string_view url)
{
    qel::wire::init_curl_once();
    const CurlPtr<CURLU> parsed(curl_url());
    // A URL that libcurl cannot parse gives an empty scheme, which makes Begin refuse it.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return {};
    char *text = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &text, 0) != CURLUE_OK)
        return {};
    const CurlPtr<char> scheme(text);
    const std::string value = scheme.get();
    return value == "http" || value == "https" ? value : std::string();
}

// Shared between Download and ToFile through CURLOPT_WRITEDATA: the bytes written so far, the cap,
// and which of the two failures stopped the transfer.
struct Sink {
    int fd;
    int64_t written = 0;
    int64_t cap;
    bool overCap = false;
    bool writeFailed = false;
};

// The cap is checked before any byte of the chunk is written, so the file never grows past it. For
// example, with a cap of 100 and 90 bytes written, a 20-byte chunk writes nothing and sets
// overCap. Returning something other than length makes libcurl abort the transfer.
size_t ToFile(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t length = size * count;
    if (sink->written + static_cast<int64_t>(length) > sink->cap) {
        sink->overCap = true;
        return 0;
    }
    // write may accept only part of the chunk, so this loops until the whole chunk is out; a
    // result of zero or less counts as a failed write.
    for (size_t done = 0; done < length;) {
        const ssize_t n = write(sink->fd, data + done, length - done);
        if (n <= 0) {
            sink->writeFailed = true;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    sink->written += static_cast<int64_t>(length);
    return length;
}

// The default body handler: replies to the posts are accepted and dropped instead of going to
// libcurl's default output, stdout.
size_t Discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// A handle with what every transfer shares: the scheme rule, time-outs,
// peer verification, no proxy from the environment (the HTTP policy), no
// Expect.
CurlPtr<CURL> NewTransfer(const std::string &url, const std::string &scheme, const JobHttp::Limits &limits,
                          curl_slist *headers)
{
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl)
        return curl;
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    qel::wire::apply_curl_policy(c, scheme.c_str(),
                                 {limits.totalTimeoutMs, limits.connectTimeoutMs, limits.stallSeconds});
    // libcurl keeps only a pointer to the header list, so the list has to outlive the handle;
    // Transfer holds both.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
    return curl;
}

// The upload figures are used once an upload is expected or under way, and the download figures
// otherwise, so one callback serves every transfer. A false from progress returns 1, which libcurl
// reports as CURLE_ABORTED_BY_CALLBACK.
int Report(void *user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded)
{
    const auto &progress = *static_cast<const JobHttp::Progress *>(user);
    const bool upload = uploadTotal > 0 || uploaded > 0;
    return progress(upload ? uploaded : downloaded, upload ? uploadTotal : downloadTotal) ? 0 : 1;
}

HttpOutcome Perform(CURL *curl, const JobHttp::Progress &progress, CURLcode *result = nullptr)
{
    HttpOutcome outcome;
    if (progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Report);
        // The data pointer is the caller's Progress, which stays alive until curl_easy_perform
        // returns.
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    }
    const CURLcode code = curl_easy_perform(curl);
    if (result)
        *result = code;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
    outcome.cancelled = code == CURLE_ABORTED_BY_CALLBACK;
    // A cancel takes precedence over any other code, and a transport error over the status. Only a
    // completed transfer is judged by its status; for example, a 404 with CURLE_OK gives "HTTP
    // status 404".
    if (outcome.cancelled)
        outcome.error = "cancelled";
    else if (code != CURLE_OK)
        outcome.error = curl_easy_strerror(code);
    else if (outcome.status < 200 || outcome.status > 299)
        outcome.error = "HTTP status " + std::to_string(outcome.status);
    outcome.ok = outcome.error.empty();
    return outcome;
}

CurlPtr<curl_slist> Headers(std::initializer_list<const char *> lines)
{
    CurlPtr<curl_slist> list;
    for (const char *line : lines) {
        // On failure curl_slist_append leaves the old list untouched, and the destructor of list
        // frees it before null is returned.
        curl_slist *longer = curl_slist_append(list.get(), line);
        if (!longer)
            return nullptr;
        // For a non-empty list the returned head is the same pointer, and reset would free it, so
        // ownership is released first.
        list.release();
        list.reset(longer);
    }
    return list;
}

// A transfer ready to be set up further, or why none may start.
struct Transfer {
    // Declared before curl so that it is destroyed after the handle that points to it.
    CurlPtr<curl_slist> headers;
    CurlPtr<CURL> curl;
    std::string scheme;
    HttpOutcome refused;
};

Transfer Begin(const std::string &url, const JobHttp::Limits &limits, std::initializer_list<const char *> lines)
{
    Transfer transfer;
    transfer.scheme = WebScheme(url);
    if (transfer.scheme.empty()) {
        // A refused transfer has ok false and status 0, and no handle is ever created for it.
        transfer.refused = {false, 0, "only http and https URLs are fetched"};
        return transfer;
    }
    transfer.headers = Headers(lines);
    transfer.curl = NewTransfer(url, transfer.scheme, limits, transfer.headers.get());
    if (!transfer.curl)
        transfer.refused = {false, 0, "no transfer"};
    return transfer;
}
} // namespace

bool IsWebUrl(std::string_view url)
{
    return !WebScheme(url).empty();
}

HttpOutcome JobHttp::Download(const std::string &url, int fd, const Progress &progress) const
{
    const Transfer transfer = Begin(url, limits_, {"Expect:"});
    const CurlPtr<CURL> &curl = transfer.curl;
    if (!curl)
        return transfer.refused;
    // The sink enforces the cap on the bytes actually written, while CURLOPT_MAXFILESIZE_LARGE
    // lets libcurl refuse a reply whose stated length is too large.
    Sink sink{fd, 0, limits_.maxDownloadBytes};
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxDownloadBytes));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &ToFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    CURLcode code = CURLE_OK;
    HttpOutcome outcome = Perform(curl.get(), progress, &code);
    if (outcome.cancelled)
        return outcome;
    // Both cap failures give one message, and the sink's flags replace libcurl's generic error
    // text. A cancel was already returned as it was.
    if (sink.overCap || code == CURLE_FILESIZE_EXCEEDED)
        outcome = {false, outcome.status, "the document is larger than the download cap"};
    else if (sink.writeFailed)
        outcome = {false, outcome.status, "the document could not be written"};
    return outcome;
}

HttpOutcome JobHttp::PostJson(const std::string &url, std::string_view json, const Progress &progress) const
{
    const Transfer transfer = Begin(url, limits_, {"Content-Type: application/json", "Expect:"});
    const CurlPtr<CURL> &curl = transfer.curl;
    if (!curl)
        return transfer.refused;
    // CURLOPT_POSTFIELDS does not copy the data, so the body lives in this local string until
    // Perform returns. The explicit size keeps an embedded NUL from cutting the body short.
    const std::string body(json);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return Perform(curl.get(), progress);
}

HttpOutcome JobHttp::PostFile(const std::string &url, const std::string &field, const std::filesystem::path &file,
                              const Progress &progress) const
{
    const Transfer transfer = Begin(url, limits_, {"Expect:"});
    const CurlPtr<CURL> &curl = transfer.curl;
    if (!curl)
        return transfer.refused;
    // The form must stay alive through Perform; it is freed when the function returns.
    const CurlPtr<curl_mime> form(curl_mime_init(curl.get()));
    curl_mimepart *part = form ? curl_mime_addpart(form.get()) : nullptr;
    if (!part || curl_mime_name(part, field.c_str()) != CURLE_OK ||
        curl_mime_filedata(part, file.c_str()) != CURLE_OK ||
        curl_mime_filename(part, file.filename().c_str()) != CURLE_OK)
        return {false, 0, "the file cannot be sent"};
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
    return Perform(curl.get(), progress);
}

} // namespace qel::desktop
