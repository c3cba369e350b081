// What a signing job sends back once its document is saved: the list of
// the signed file's seal signatures (page, signer's certificate, signed
// digest, signing time, the machine's address) posted as JSON, the signed
// file, and its grey copy rendered at 96 dpi, each to the job's URL.
#ifndef QEL_DESKTOP_SIGN_LIST_UPLOAD_H
#define QEL_DESKTOP_SIGN_LIST_UPLOAD_H

#include "wire/Json.h"
#include "JobHttp.h"
#include "LocalAddress.h"
#include "SigningJob.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qel::desktop {

struct SignListEntry {
    int page = 0;                           // 1-based
    std::vector<unsigned char> certificate; // DER; empty when none was found
    std::vector<unsigned char> fileHash;
    std::string signTime; // "YYYY-MM-DD HH:MM:SS"
};

// The seal signatures of the saved file that carry a signed digest and a
// signing time, in the document's order. With grey_copy, the file's grey
// copy is written there when at least one signature is listed.
std::vector<SignListEntry> ListSignedDocument(const std::filesystem::path &saved,
                                              const std::filesystem::path *grey_copy = nullptr);

// {"ctx", "sign_list": [{"page", "cert", "file_hash", "client_ip", "mac",
// "sign_time", "operate_type": "1", "state": "1"}, ...]}
qel::wire::Json SignListBody(const std::string &ctx, const std::vector<SignListEntry> &entries,
                             const LocalAddress &address);

struct UploadOutcome {
    int listed = 0;                             // signatures in the list
    HttpOutcome signList, signedFile, greyCopy; // not attempted: ok false, no error
};

// With a signature-list URL: lists the saved file's signatures, renders its
// grey copy (with a grey-copy URL and something listed) and posts the list;
// then, when something was listed, uploads the signed file and the copy as
// the file part "file". Each transfer reports to progress; one it cancels
// is the last.
UploadOutcome UploadSignedDocument(const JobHttp &http, const SigningJob &job, const std::filesystem::path &saved,
                                   const LocalAddress &address, const JobHttp::Progress &progress = {});

} // namespace qel::desktop

#endif
