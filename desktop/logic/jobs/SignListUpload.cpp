/*
 * Builds and sends a signing job's results. ListSignedDocument opens the saved file and reads each
 * seal signature's digest, time and certificate. SignListBody turns those entries and the address
 * into the JSON list. UploadSignedDocument posts the list and then the signed file and its grey
 * copy through JobHttp. The grey copy is only rendered while listing, so its upload relies on the
 * listing having run.
 */
#include "SignListUpload.h"

#include "wire/Base64.h"
#include "standins/cartouche/Cartouche.h"
#include "coreface/CoreDocument.h"
#include "desktop/logic/text/SignDate.h"
#include "desktop/logic/signatures/StoredSignature.h"

#include <memory>

namespace qel::desktop {

namespace {
constexpr size_t kMaxListed = 256;
constexpr int kGreyCopyResolution = 96;
constexpr size_t kSignTimeLength = 19;

std::string Base64Of(const std::vector<unsigned char> &bytes)
{
    return qel::wire::base64_encode(bytes.data(), bytes.size());
}
} // namespace

std::vector<SignListEntry> ListSignedDocument(const std::filesystem::path &saved,
                                              const std::filesystem::path *grey_copy)
{
    std::vector<SignListEntry> entries;
    qel::coreface::CoreDocument core;
    // An open result of zero or less gives an empty list, which also stops the file uploads in
    // UploadSignedDocument.
    if (core.open(saved) <= 0)
        return entries;
    std::vector<qel::coreface::Named<sign_info>> listed = core.signatures();
    if (listed.size() > kMaxListed)
        listed.resize(kMaxListed);
    for (const auto &[name, listedRecord] : listed) {
        // The record read by name is preferred, with the listed record as the fallback.
        const sign_info record = core.signature(name).value_or(listedRecord);
        // The DER without the padding of the room reserved for it.
        const std::vector<unsigned char> signature = WithoutPadding(core.signature_data(name));
        CartoucheSignInfo info{};
        // The digest-length check keeps the copy below within info.digest; a signature without a
        // signing time is skipped.
        if (signature.empty() ||
            !GetSigInfoFromSignature(signature.data(), static_cast<int>(signature.size()), &info) ||
            info.digestLength <= 0 || info.digestLength > CARTOUCHE_DIGEST_SIZE || !info.time[0])
            continue;
        SignListEntry entry;
        // record.page counts from 0, while the list counts from 1.
        entry.page = record.page + 1;
        entry.fileHash.assign(info.digest, info.digest + info.digestLength);
        // Keeps the first 19 characters, the length of "YYYY-MM-DD HH:MM:SS".
        entry.signTime = FormatSignDate(info.time).substr(0, kSignTimeLength);
        auto cert = std::make_unique<CertInfo>();
        // A certificate that cannot be read leaves the field empty, and SignListBody then leaves
        // out "cert".
        if (GetCertFromSignature(signature.data(), static_cast<int>(signature.size()), cert.get()) &&
            cert->certificateLength > 0)
            entry.certificate.assign(cert->certificate, cert->certificate + cert->certificateLength);
        entries.push_back(std::move(entry));
    }
    if (grey_copy && !entries.empty())
        core.grey_copy(kGreyCopyResolution, *grey_copy);
    return entries;
}

qel::wire::Json SignListBody(const std::string &ctx, const std::vector<SignListEntry> &entries,
                             const LocalAddress &address)
{
    // body owns the root; the array and every item added to it belong to the root.
    qel::wire::Json body(cJSON_CreateObject());
    cJSON_AddStringToObject(body.get(), "ctx", ctx.c_str());
    cJSON *list = cJSON_AddArrayToObject(body.get(), "sign_list");
    for (const SignListEntry &entry : entries) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddNumberToObject(item, "page", entry.page);
        if (!entry.certificate.empty())
            cJSON_AddStringToObject(item, "cert", Base64Of(entry.certificate).c_str());
        cJSON_AddStringToObject(item, "file_hash", Base64Of(entry.fileHash).c_str());
        // Every entry carries the same address.
        cJSON_AddStringToObject(item, "client_ip", address.ip.c_str());
        cJSON_AddStringToObject(item, "mac", address.mac.c_str());
        cJSON_AddStringToObject(item, "sign_time", entry.signTime.c_str());
        cJSON_AddStringToObject(item, "operate_type", "1");
        cJSON_AddStringToObject(item, "state", "1");
        cJSON_AddItemToArray(list, item);
    }
    return body;
}

UploadOutcome UploadSignedDocument(const JobHttp &http, const SigningJob &job, const std::filesystem::path &saved,
                                   const LocalAddress &address, const JobHttp::Progress &progress)
{
    UploadOutcome outcome;
    const std::filesystem::path copy = GreyCopyPath(saved);
    const bool wantCopy = !job.xeroxUrl.empty();
    std::vector<SignListEntry> entries;
    // Without a signature-list URL nothing is listed, so no file or copy is uploaded either.
    if (!job.signUrl.empty()) {
        entries = ListSignedDocument(saved, wantCopy ? &copy : nullptr);
        outcome.listed = static_cast<int>(entries.size());
        const qel::wire::Json body = SignListBody(job.ctx, entries, address);
        char *text = cJSON_PrintUnformatted(body.get());
        // If printing fails, the post goes out with an empty body. The list is posted even when it
        // is empty.
        outcome.signList = http.PostJson(job.signUrl, text ? text : "", progress);
        cJSON_free(text);
    }
    // The file uploads depend on something having been listed, not on the list post succeeding. A
    // cancelled transfer stops every later one.
    if (outcome.listed > 0 && !outcome.signList.cancelled) {
        // saveUrl is not checked here; an empty URL has no scheme, so Begin refuses it.
        outcome.signedFile = http.PostFile(job.saveUrl, "file", saved, progress);
        if (wantCopy && !outcome.signedFile.cancelled)
            outcome.greyCopy = http.PostFile(job.xeroxUrl, "file", copy, progress);
    }
    return outcome;
}

} // namespace qel::desktop
