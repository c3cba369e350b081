// The HTTP transfers of a signing job: the document's download and the
// uploads of the signature list, the signed file and its grey copy. Binary
// safe (through libcurl), http and https only, servers' certificates
// checked, each reply's status checked, downloads capped in size.
#ifndef QEL_DESKTOP_JOB_HTTP_H
#define QEL_DESKTOP_JOB_HTTP_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qel::desktop {

// True for an absolute http or https URL; the job's URLs come from any page,
// so no other scheme (file, ftp, ...) is ever fetched.
bool IsWebUrl(std::string_view url);

struct HttpOutcome {
    bool ok = false;        // a 2xx reply arrived whole
    long status = 0;        // the reply's status, 0 without one
    std::string error;      // why not ok
    bool cancelled = false; // stopped by the progress callback
};

class JobHttp {
public:
    struct Limits {
        long connectTimeoutMs = 10000;
        // A transfer that moves nothing for this long ends.
        long stallSeconds = 30;
        long totalTimeoutMs = 300000;
        int64_t maxDownloadBytes = int64_t(256) << 20;
    };

    // Told, on the transfer's thread, the bytes of the body moved so far and
    // expected (0 while unknown); returning false stops the transfer, which
    // then fails with cancelled set.
    using Progress = std::function<bool(int64_t done, int64_t total)>;

    JobHttp() = default;
    explicit JobHttp(Limits limits) : limits_(limits) {}

    // GET into the file open for writing at fd. Redirects are followed (at
    // most 5) only to the URL's own scheme. A reply beyond the size cap ends
    // the transfer and fails.
    HttpOutcome Download(const std::string &url, int fd, const Progress &progress = {}) const;
    // POST of the JSON text with "Content-Type: application/json".
    HttpOutcome PostJson(const std::string &url, std::string_view json, const Progress &progress = {}) const;
    // POST multipart/form-data with one file part named field, the file's
    // name and bytes.
    HttpOutcome PostFile(const std::string &url, const std::string &field, const std::filesystem::path &file,
                         const Progress &progress = {}) const;

private:
    Limits limits_;
};

} // namespace qel::desktop

#endif
