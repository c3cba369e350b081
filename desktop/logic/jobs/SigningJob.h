// A signing job that a browser page handed to the client through the
// document service: its file read, its document downloaded into the
// client's private folder, the names of the signed file and its grey copy,
// and the number of seals the save requires.
#ifndef QEL_DESKTOP_SIGNING_JOB_H
#define QEL_DESKTOP_SIGNING_JOB_H

#include "JobHttp.h"

#include <cjson/cJSON.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel::desktop {

struct SigningJob {
    std::string openUrl, saveUrl, xeroxUrl, signUrl;
    std::string ctx;
    // "jobToken" of a job file: what this client, started for the job,
    // shows the service to be sent later jobs.
    std::string token;
    // The keywords in the form page text is compared in (KeywordForm).
    std::string signOnKeyword, timestampKeyword;
    int page = 1;          // 1-based; taken only when above 0
    int signNeedCount = 0; // taken only when above 0
};

// The job of a "SignProEx" body; nothing when it is not a JSON object.
std::optional<SigningJob> ParseSigningJob(const cJSON *job);
// The job of a job file; nothing when the file is missing, empty or not a
// JSON object.
std::optional<SigningJob> ReadSigningJob(const std::filesystem::path &file);

// ".pdf" or ".ofd": from the content's first bytes when they tell (a PDF
// header, a ZIP package), else from the last segment of the URL's path
// (never its query); empty when neither tells.
std::string JobDocumentExtension(std::string_view url, std::string_view head);

// ".pdf" or ".ofd" as the file's first bytes tell; empty when they do not.
std::string DocumentExtensionOf(const std::filesystem::path &file);

// The job's document downloaded as "$tmp_<tick>.pdf" or ".ofd" into the
// folder; nothing (no file left) when the URL is not http or https, the
// transfer failed or was cancelled through progress, or the content is
// neither PDF nor OFD. why: the reason.
std::optional<std::filesystem::path> DownloadJobDocument(const JobHttp &http, const std::filesystem::path &folder,
                                                         const std::string &url, std::string *why = nullptr,
                                                         const JobHttp::Progress &progress = {});

// "<stem>_s<ext>" beside the job's document.
std::filesystem::path SignedDocumentPath(const std::filesystem::path &document);
// The grey copy of a signed document "<stem>_s<ext>": "<stem>_x.pdf".
std::filesystem::path GreyCopyPath(const std::filesystem::path &signed_document);

// The save's count rule: with a seal keyword, the document must hold the
// signatures it had at open, plus the seals the job requires, plus one
// time stamp when a time-stamp keyword is given.
bool SignatureCountMet(const SigningJob &job, int signature_count, int count_at_open);

} // namespace qel::desktop

#endif
