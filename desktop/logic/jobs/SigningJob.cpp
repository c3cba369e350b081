/*
 * Turns a job file or a parsed JSON body into a SigningJob. It then fetches the job's document
 * over HTTP into a folder under a tick-based temporary name and settles its ".pdf" or ".ofd"
 * extension from the first bytes or the URL path. The download is written to a ".download" name
 * first and checked. Only then is it hard-linked to its final name, so a document name never
 * points at a partial or unrecognised file. The remaining functions derive the signed and
 * grey-copy names from a document path and apply the save's signature count rule.
 */
#include "SigningJob.h"

#include "FullWidth.h"
#include "wire/Json.h"
#include "desktop/logic/app/TempFolder.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace qel::desktop {

namespace {
// A job file larger than this, 1,048,576 bytes, is refused rather than parsed.
constexpr std::streamsize kMaxJobFile = 1 << 20;
// A PDF header may follow up to this much leading junk.
constexpr size_t kPdfHeaderWindow = 1024;

// The suffix must already be lower case: only the text's characters are folded with tolower.
bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::string UrlPath(std::string_view url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char *path = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK)
        return {};
    std::string text = path;
    curl_free(path);
    return text;
}

std::string Head(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    // Reads at most the first kPdfHeaderWindow bytes; a shorter or unreadable file gives a shorter
    // or empty string.
    std::string head(kPdfHeaderWindow, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
}
} // namespace

std::optional<SigningJob> ReadSigningJob(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than the limit is asked for, so a gcount above kMaxJobFile proves the file too
    // long: exactly 1,048,576 bytes pass, 1,048,577 fail.
    std::string text(static_cast<size_t>(kMaxJobFile) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.gcount() == 0 || in.gcount() > kMaxJobFile)
        return std::nullopt;
    text.resize(static_cast<size_t>(in.gcount()));
    // A parse failure leaves a null root, which ParseSigningJob rejects as not an object.
    const qel::wire::Json json(cJSON_ParseWithLength(text.data(), text.size()));
    return ParseSigningJob(json.get());
}

std::optional<SigningJob> ParseSigningJob(const cJSON *root)
{
    if (!cJSON_IsObject(root))
        return std::nullopt;
    SigningJob job;
    job.ctx = qel::wire::get_text(root, "ctx");
    job.token = qel::wire::get_text(root, "jobToken");
    job.openUrl = qel::wire::get_text(root, "openURL");
    job.saveUrl = qel::wire::get_text(root, "saveURL");
    job.xeroxUrl = qel::wire::get_text(root, "xeroxURL");
    job.signUrl = qel::wire::get_text(root, "signURL");
    job.signOnKeyword = KeywordForm(qel::wire::get_text(root, "signOnKW"));
    job.timestampKeyword = KeywordForm(qel::wire::get_text(root, "tsOnKW"));
    // A missing, zero or negative value keeps the default: page stays 1, signNeedCount stays 0.
    if (const auto page = qel::wire::get_int(root, "page"); page && *page > 0)
        job.page = *page;
    if (const auto count = qel::wire::get_int(root, "signNeedCnt"); count && *count > 0)
        job.signNeedCount = *count;
    return job;
}

std::string JobDocumentExtension(std::string_view url, std::string_view head)
{
    // Content wins over the URL: a ZIP signature means OFD even when the URL path ends in ".pdf".
    if (head.starts_with("PK\x03\x04"))
        return ".ofd";
    if (head.substr(0, kPdfHeaderWindow).find("%PDF-") != std::string_view::npos)
        return ".pdf";
    // Only when the bytes are inconclusive is the URL path checked, case-insensitively, ".pdf"
    // first.
    const std::string path = UrlPath(url);
    for (const char *extension : {".pdf", ".ofd"})
        if (EndsWithNoCase(path, extension))
            return extension;
    return {};
}

std::string DocumentExtensionOf(const std::filesystem::path &file)
{
    // With an empty URL the path check finds nothing, so only the content decides.
    return JobDocumentExtension({}, Head(file));
}

std::optional<std::filesystem::path> DownloadJobDocument(const JobHttp &http, const std::filesystem::path &folder,
                                                         const std::string &url, std::string *why,
                                                         const JobHttp::Progress &progress)
{
    auto fail = [why](std::string reason) -> std::optional<std::filesystem::path> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    if (!IsWebUrl(url))
        return fail("only http and https URLs are fetched");
    // The tick chosen for the ".download" name is kept so the final name shares it: tick 0x1a2b
    // gives "$tmp_00001a2b.download" and then "$tmp_00001a2b.pdf".
    uint32_t tick = 0;
    auto file = CreateTickNamedFile(folder, [&tick](uint32_t t) {
        tick = t;
        char name[32];
        std::snprintf(name, sizeof name, "$tmp_%08x.download", t);
        return std::string(name);
    });
    if (!file)
        return fail("no temporary file");
    const HttpOutcome outcome = http.Download(url, file->fd, progress);
    // The descriptor is closed before the content is inspected, and a failing close counts as a
    // write failure. The error_code keeps remove from throwing.
    const bool closed = close(file->fd) == 0;
    std::error_code error;
    if (!outcome.ok || !closed) {
        std::filesystem::remove(file->path, error);
        return fail(outcome.ok ? "the document could not be written" : outcome.error);
    }
    const std::string extension = JobDocumentExtension(url, Head(file->path));
    if (extension.empty()) {
        std::filesystem::remove(file->path, error);
        return fail("the document is neither PDF nor OFD");
    }
    // link() takes no name that exists already.
    char name[32];
    std::snprintf(name, sizeof name, "$tmp_%08x%s", tick, extension.c_str());
    const std::filesystem::path document = folder / name;
    // Linking, then removing the ".download" name, leaves exactly one name for the file on success
    // and none on failure.
    const bool placed = link(file->path.c_str(), document.c_str()) == 0;
    std::filesystem::remove(file->path, error);
    if (!placed)
        return fail("no name for the document");
    return document;
}

std::filesystem::path SignedDocumentPath(const std::filesystem::path &document)
{
    std::filesystem::path signed_document = document;
    // "doc.ofd" becomes "doc_s.ofd" in the same folder.
    signed_document.replace_filename(document.stem().string() + "_s" + document.extension().string());
    return signed_document;
}

std::filesystem::path GreyCopyPath(const std::filesystem::path &signed_document)
{
    std::string stem = signed_document.stem().string();
    // Drops one trailing "_s", so "doc_s.ofd" and "doc.pdf" both give "doc_x.pdf"; the copy is
    // always ".pdf".
    if (stem.ends_with("_s"))
        stem.resize(stem.size() - 2);
    std::filesystem::path copy = signed_document;
    copy.replace_filename(stem + "_x.pdf");
    return copy;
}

bool SignatureCountMet(const SigningJob &job, int signature_count, int count_at_open)
{
    // Without a seal keyword there is no count to meet.
    if (job.signOnKeyword.empty())
        return true;
    // For example, 1 signature at open, signNeedCount 2 and a time-stamp keyword need at least 4
    // signatures.
    const int needed = count_at_open + job.signNeedCount + (job.timestampKeyword.empty() ? 0 : 1);
    return signature_count >= needed;
}

} // namespace qel::desktop
