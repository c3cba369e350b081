// Signing jobs without a window: the job file, the downloaded document's
// name, the save's count rule, the job's HTTP transfers against a recording
// loopback server (binary bodies, statuses, schemes, redirects, the size
// cap, TLS trust), and the signature list and uploads of a PDF signed on the
// software key.
#include "wire/Base64.h"
#include "coreface/CoreDocument.h"
#include "desktop/logic/jobs/JobHttp.h"
#include "desktop/logic/jobs/SignListUpload.h"
#include "desktop/logic/jobs/SigningJob.h"
#include "core/include/dllVelinM.h"

#include "tests/desktop/batch/BatchFixtures.h"
#include "tests/clients/support/LoopbackHttpServer.h"
#include "tests/clients/support/TestCa.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <regex>

using namespace qel::desktop;
using namespace qel::desktop::test;
using qel::test::LoopbackHttpServer;
using qel::test::TempDir;
namespace fs = std::filesystem;
namespace http = boost::beast::http;

namespace {

// Binary mode writes the bytes unchanged; the temporary stream closes at the end of the statement.
void WriteText(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as bytes, embedded NULs included.
std::string ReadText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names are sorted so comparisons and failure output do not depend on directory order.
std::vector<std::string> FilesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A raw 302 reply with an empty body and Connection: close, queued before the reply its Location
// should lead to.
std::string Redirect(const std::string &location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The value of the multipart part's header field (name, filename) and the
// part's bytes.
struct FilePart {
    std::string name, filename, bytes;
};

// Accepts only a multipart/form-data body that begins with "--" plus the boundary, ends its part's
// headers at the first blank line, and closes that part with the final delimiter; for boundary X
// the body "--X\r\n…\r\n\r\nDATA\r\n--X--\r\n" gives the bytes "DATA".
FilePart OnlyFilePart(const qel::test::RecordedRequest &request)
{
    const std::string type(request.parsed[http::field::content_type]);
    const std::string marker = "boundary=";
    const size_t at = type.find(marker);
    if (type.rfind("multipart/form-data", 0) != 0 || at == std::string::npos)
        return {};
    const std::string boundary = "--" + type.substr(at + marker.size());
    const std::string &body = request.parsed.body();
    // The part's end is searched only after its headers, so bytes in the part that merely resemble
    // a delimiter line but carry another text are kept.
    const size_t start = body.find(boundary);
    const size_t headEnd = body.find("\r\n\r\n", start);
    const size_t end = body.find("\r\n" + boundary, headEnd);
    // The closing delimiter is CRLF, boundary, "--" and CRLF, so it is boundary.size() + 6 bytes
    // long.
    if (start != 0 || headEnd == std::string::npos || end == std::string::npos ||
        body.compare(end, boundary.size() + 6, "\r\n" + boundary + "--\r\n") != 0)
        return {};
    const std::string head = body.substr(start, headEnd - start);
    std::smatch match;
    FilePart part;
    if (std::regex_search(head, match, std::regex(R"re(name="([^"]*)")re")))
        part.name = match[1];
    if (std::regex_search(head, match, std::regex(R"re(filename="([^"]*)")re")))
        part.filename = match[1];
    // headEnd + 4 skips the blank line's CRLFCRLF, and the part runs up to the CRLF before the
    // closing delimiter.
    part.bytes = body.substr(headEnd + 4, end - headEnd - 4);
    return part;
}

} // namespace

// Empty text, a JSON array or broken JSON gives no job; a page below 1 becomes 1, a negative count
// becomes 0, and keywords lose their blanks and turn into full-width forms, so "a b" becomes "ａｂ".
TEST(SigningJobFile, KeysAreTakenAsTheClientReadsThem)
{
    TempDir dir;
    struct Case {
        const char *text;
        std::optional<int> page, need;
        const char *signKeyword;
    } cases[] = {
        {R"({"page": 3, "signNeedCnt": 2, "signOnKW": "a b"})", 3, 2, "ａｂ"},
        {R"({"page": 0, "signNeedCnt": -2})", 1, 0, ""},
        {R"({"page": -1, "signOnKW": "盖章 处"})", 1, 0, "盖章处"},
        {"", std::nullopt, std::nullopt, nullptr},
        {"[1, 2]", std::nullopt, std::nullopt, nullptr},
        {R"({"page": )", std::nullopt, std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(dir.path() / "job.json", c.text);
        const auto job = ReadSigningJob(dir.path() / "job.json");
        ASSERT_EQ(job.has_value(), c.page.has_value());
        if (!job)
            continue;
        EXPECT_EQ(job->page, *c.page);
        EXPECT_EQ(job->signNeedCount, *c.need);
        EXPECT_EQ(job->signOnKeyword, c.signKeyword);
    }
    // A missing file gives no job either.
    EXPECT_FALSE(ReadSigningJob(dir.path() / "missing.json"));

    // ctx keeps its escaped quote, the four URLs are kept as given, and tsOnKW is converted like
    // the sign keyword, "Date:" becoming "Ｄａｔｅ：".
    WriteText(dir.path() / "job.json", R"({"req": "ws_SignProEx", "ctx": "p\"1", "openURL": "http://a/d.pdf",
        "saveURL": "http://a/s", "xeroxURL": "http://a/x", "signURL": "http://a/l", "tsOnKW": "Date:"})");
    const auto job = ReadSigningJob(dir.path() / "job.json");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->ctx, "p\"1");
    EXPECT_EQ(job->openUrl + job->saveUrl + job->xeroxUrl + job->signUrl,
              "http://a/d.pdfhttp://a/shttp://a/xhttp://a/l");
    EXPECT_EQ(job->timestampKeyword, "Ｄａｔｅ：");
}

// The downloaded content decides when it is recognised, even after 100 blanks; otherwise the URL's
// path gives the extension in lower case, the query is never used, and a path ending in a slash
// gives none.
TEST(SigningJobFile, TheDocumentsExtensionComesFromItsContentOrItsUrlsPath)
{
    struct Case {
        const char *url;
        std::string head;
        const char *extension;
    } cases[] = {
        {"http://h/files/contract.pdf", "", ".pdf"},
        {"http://h/files/contract.OFD", "", ".ofd"},
        {"http://h/get?name=a.ofd", "%PDF-1.7\n", ".pdf"},           // the query tells nothing
        {"http://h/get.php?id=7&f=x.pdf", "PK\x03\x04rest", ".ofd"}, // nor does it here
        {"http://h/get?id=7", std::string(100, ' ') + "%PDF-1.4", ".pdf"},
        {"http://h/a.ofd/", "", ""},
        {"http://h/download?f=a.pdf", "<html>", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(JobDocumentExtension(c.url, c.head), c.extension);
    }
}

// The signed copy adds "_s" before the extension; the grey copy turns "_s" into "_x" and always
// ends in ".pdf".
TEST(SigningJobFile, SignedAndGreyCopyNamesFollowTheDocument)
{
    EXPECT_EQ(SignedDocumentPath("/t/$tmp_0000abcd.pdf"), fs::path("/t/$tmp_0000abcd_s.pdf"));
    EXPECT_EQ(SignedDocumentPath("/t/$tmp_0000abcd.ofd"), fs::path("/t/$tmp_0000abcd_s.ofd"));
    EXPECT_EQ(GreyCopyPath("/t/$tmp_0000abcd_s.ofd"), fs::path("/t/$tmp_0000abcd_x.pdf"));
    EXPECT_EQ(GreyCopyPath("/t/$tmp_0000abcd_s.pdf"), fs::path("/t/$tmp_0000abcd_x.pdf"));
}

// Without a sign keyword the rule is always met; otherwise only signatures added since opening
// count and a time-stamp keyword asks for one more, so need 2 with 3 present and 2 at open counts
// 1 and fails, and need 1 with a time stamp needs 2.
TEST(SigningJobFile, CountRule)
{
    struct Case {
        const char *what;
        const char *signKeyword, *timestampKeyword;
        int need, count, atOpen;
        bool met;
    } cases[] = {
        {"no keyword: no rule", "", "", 2, 0, 0, true},
        {"two seals wanted, one placed", "K", "", 2, 1, 0, false},
        {"two seals wanted, two placed", "K", "", 2, 2, 0, true},
        {"signatures at open do not count", "K", "", 2, 3, 2, false},
        {"a time stamp is one more", "K", "T", 1, 1, 0, false},
        {"seal and time stamp", "K", "T", 1, 2, 0, true},
        {"no count given: something at all", "K", "", 0, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SigningJob job;
        job.signOnKeyword = c.signKeyword;
        job.timestampKeyword = c.timestampKeyword;
        job.signNeedCount = c.need;
        EXPECT_EQ(SignatureCountMet(job, c.count, c.atOpen), c.met);
    }
}

// A good download keeps every byte, takes a random "$tmp_" name whose extension comes from the
// content, and sends a GET whose target is the URL's path and query unchanged.
TEST(JobTransfers, DownloadsKeepEveryByteAndOnlySucceedOnA2xxReply)
{
    TempDir dir;
    LoopbackHttpServer server;
    std::string pdf = "%PDF-1.7\n";
    // The explicit length keeps the embedded NULs that a plain literal would cut off.
    pdf += std::string("\0\x01\xff binary\0tail", 15);
    const fs::path folder = dir.path() / "temp";
    fs::create_directory(folder);
    const JobHttp http;

    server.Reply(200, pdf);
    std::string why;
    const auto document = DownloadJobDocument(http, folder, server.Origin() + "/get?id=1&name=x/y", &why);
    ASSERT_TRUE(document) << why;
    EXPECT_TRUE(std::regex_match(document->filename().string(), std::regex(R"(\$tmp_[0-9a-f]{8}\.pdf)")));
    EXPECT_EQ(ReadText(*document), pdf);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].parsed.method(), http::verb::get);
    EXPECT_EQ(server.Requests()[0].parsed.target(), "/get?id=1&name=x/y");
    fs::remove(*document);

    // reply is what the server sends; every case must fail with a reason, and URLs that are not
    // plain http must reach the server not at all.
    struct Case {
        const char *what;
        std::string reply; // empty: no request expected
        std::string url;
    } cases[] = {
        {"404", LoopbackHttpServer::HttpReply(404, pdf), server.Origin() + "/missing.pdf"},
        {"500", LoopbackHttpServer::HttpReply(500, pdf), server.Origin() + "/d.pdf"},
        {"neither PDF nor OFD", LoopbackHttpServer::HttpReply(200, "<html>"), server.Origin() + "/get?f=d.pdf"},
        {"a file URL", "", "file://" + (dir.path() / "secret.pdf").string()},
        {"an ftp URL", "", "ftp://127.0.0.1/d.pdf"},
        {"no scheme", "", "/etc/passwd"},
        {"a redirect to https", Redirect("https://127.0.0.1:1/d.pdf"), server.Origin() + "/d.pdf"},
        {"a redirect to a file", Redirect("file:///etc/passwd"), server.Origin() + "/d.pdf"},
    };
    // The file really exists, so the file-URL case fails for its scheme and not for a missing
    // file.
    WriteText(dir.path() / "secret.pdf", pdf);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = server.Requests().size();
        if (!c.reply.empty())
            server.Reply(c.reply);
        why.clear();
        EXPECT_FALSE(DownloadJobDocument(http, folder, c.url, &why));
        EXPECT_FALSE(why.empty());
        // Counting requests shows refused schemes never contact the server and each served case
        // costs exactly one request.
        EXPECT_EQ(server.Requests().size() - before, c.reply.empty() ? 0u : 1u);
        // The streamed message is built only when the check fails, so front() runs only on a
        // non-empty list; a failed download leaves no partial file behind.
        EXPECT_TRUE(FilesIn(folder).empty()) << FilesIn(folder).front();
    }

    // A redirect within the scheme is followed.
    server.Reply(Redirect(server.Origin() + "/moved.ofd"));
    // Queued replies are served in order: the redirect first, then the content that is saved.
    server.Reply(200, "PK\x03\x04 package");
    const auto moved = DownloadJobDocument(http, folder, server.Origin() + "/d", &why);
    ASSERT_TRUE(moved) << why;
    EXPECT_EQ(moved->extension(), ".ofd");
}

// With a 1,000-byte cap a 2,009-byte body is refused whether its length is announced or only ends
// with the connection, the reason mentions the cap, and no file is left.
TEST(JobTransfers, DownloadsBeyondTheCapAreRefused)
{
    TempDir dir;
    LoopbackHttpServer server;
    JobHttp::Limits limits;
    limits.maxDownloadBytes = 1000;
    const JobHttp http(limits);
    const std::string big = "%PDF-1.7\n" + std::string(2000, 'x');
    // Announced with its length, and sent without one.
    server.Reply(200, big);
    server.Reply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
    for (int k = 0; k < 2; ++k) {
        std::string why;
        EXPECT_FALSE(DownloadJobDocument(http, dir.path(), server.Origin() + "/big.pdf", &why));
        EXPECT_NE(why.find("cap"), std::string::npos) << why;
    }
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A silent server must end the transfer through the 1 s stall and 1.5 s total limits, well under 5
// s.
TEST(JobTransfers, AServerThatSaysNothingEndsTheTransfer)
{
    TempDir dir;
    LoopbackHttpServer server;
    JobHttp::Limits limits;
    limits.stallSeconds = 1;
    limits.totalTimeoutMs = 1500;
    server.Silent();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DownloadJobDocument(JobHttp(limits), dir.path(), server.Origin() + "/d.pdf"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// JSON goes out as application/json with the body unchanged; a file goes out as one multipart part
// named "file" carrying the file's name and exact bytes; 201 counts as success, 404 fails with its
// status, and a file URL sends nothing, leaving three requests.
TEST(JobTransfers, UploadsSendJsonAndOneFilePart)
{
    TempDir dir;
    LoopbackHttpServer server;
    const JobHttp http;
    // The bytes hold a NUL and a line resembling a multipart delimiter, both of which must reach
    // the server unchanged.
    const std::string bytes("%PDF\0\r\n--not a boundary\r\n\xff", 27);
    WriteText(dir.path() / "$tmp_00000001_s.pdf", bytes);

    server.Reply(200, "");
    EXPECT_TRUE(http.PostJson(server.Origin() + "/list", R"({"ctx":"a"})").ok);
    server.Reply(201, "");
    EXPECT_TRUE(http.PostFile(server.Origin() + "/save?x=1", "file", dir.path() / "$tmp_00000001_s.pdf").ok);
    server.Reply(404, "");
    const HttpOutcome refused = http.PostFile(server.Origin() + "/grey", "file", dir.path() / "$tmp_00000001_s.pdf");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 404);
    EXPECT_FALSE(http.PostJson("file:///tmp/list", "{}").ok);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].parsed.method(), http::verb::post);
    EXPECT_EQ(requests[0].parsed[http::field::content_type], "application/json");
    EXPECT_EQ(requests[0].parsed.body(), R"({"ctx":"a"})");
    EXPECT_EQ(requests[1].parsed.target(), "/save?x=1");
    const FilePart part = OnlyFilePart(requests[1]);
    EXPECT_EQ(part.name, "file");
    EXPECT_EQ(part.filename, "$tmp_00000001_s.pdf");
    EXPECT_EQ(part.bytes, bytes);
}

// A server certificate from the test CA is refused until QEL_HTTP_CA_FILE names that CA; http was
// built before the variable was set, so the CA file is looked up per transfer.
TEST(JobTransfers, HttpsServersMustBeTrusted)
{
    TempDir dir;
    qel::test::TestCa ca(dir.path().string(), "jobs");
    const qel::test::PemPair pair = ca.IssueServer("server");
    LoopbackHttpServer server({pair.certFile, pair.keyFile, "", LoopbackHttpServer::ClientCertificate::NotAsked});
    const JobHttp http;

    server.Reply(200, "%PDF-1.7\n");
    EXPECT_FALSE(DownloadJobDocument(http, dir.path(), server.Origin() + "/d.pdf"));

    qel::test::ScopedEnvironment environment;
    environment.set("QEL_HTTP_CA_FILE", ca.CaFile().c_str());
    server.Reply(200, "%PDF-1.7\n");
    const auto document = DownloadJobDocument(http, dir.path(), server.Origin() + "/d.pdf");
    ASSERT_TRUE(document);
    EXPECT_EQ(ReadText(*document), "%PDF-1.7\n");
}

// A 3-page PDF signed twice on the software key (pages 1 and 3), posted
// back as a job would.
class SignedJobDocument : public BatchFolderTest {
protected:
    // Signs a blank three-page PDF on pages 1 and 3 into saved, whose "_s" name lets the grey
    // copy's "_x" name be derived from it.
    SignedJobDocument()
    {
        WriteBytes(dir.path() / "blank.pdf", PlainPdf(3));
        SignWithCore(seals, dir.path() / "blank.pdf", saved,
                     {{1, 1, {100, 100, 213, 213}}, {3, 3, {300, 500, 413, 613}}});
    }

    fs::path saved = dir.path() / "$tmp_0000beef_s.pdf";
};

// Three replies are queued for the list, the signed file and the grey copy; ctx holds quotes, a
// backslash and braces that must survive the JSON round trip.
TEST_F(SignedJobDocument, TheSignatureListCarriesEachSignaturesCertificateDigestAndTime)
{
    LoopbackHttpServer server;
    for (int k = 0; k < 3; ++k)
        server.Reply(200, "");
    SigningJob job;
    job.ctx = R"(page "7" \ {x})";
    job.signUrl = server.Origin() + "/list";
    job.saveUrl = server.Origin() + "/save";
    job.xeroxUrl = server.Origin() + "/grey";
    const LocalAddress address{true, "192.0.2.7", "02-00-00-00-00-01"};

    const UploadOutcome outcome = UploadSignedDocument(JobHttp(), job, saved, address);
    EXPECT_EQ(outcome.listed, 2);
    EXPECT_TRUE(outcome.signList.ok && outcome.signedFile.ok && outcome.greyCopy.ok);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].parsed.target(), "/list");
    const qel::wire::Json body(cJSON_Parse(requests[0].parsed.body().c_str()));
    ASSERT_TRUE(body);
    EXPECT_EQ(qel::wire::get_text(body.get(), "ctx"), job.ctx);
    const cJSON *list = cJSON_GetObjectItem(body.get(), "sign_list");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);

    qel::coreface::CoreDocument core;
    ASSERT_EQ(core.open(saved), 3);
    std::vector<sign_info> records(2);
    ASSERT_EQ(dllVelinMSignList(core.get(), records.data()), 2);
    const auto point = seals.World().signerKey.public_key();
    // Each list item must carry exactly these keys in this order, with the page of its signature.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const cJSON *item = cJSON_GetArrayItem(list, k);
        std::vector<std::string> keys;
        for (const cJSON *member = item->child; member; member = member->next)
            keys.push_back(member->string);
        EXPECT_EQ(keys, (std::vector<std::string>{"page", "cert", "file_hash", "client_ip", "mac", "sign_time",
                                                  "operate_type", "state"}));
        EXPECT_EQ(qel::wire::get_int(item, "page"), k == 0 ? 1 : 3);
        const auto der = qel::wire::base64_decode(qel::wire::get_text(item, "cert")).value_or(Bytes{});
        const unsigned char *at = der.data();
        X509 *cert = d2i_X509(nullptr, &at, static_cast<long>(der.size()));
        EXPECT_TRUE(cert);
        // The pointer reaching the end shows cert decodes to exactly one DER certificate with no
        // trailing bytes.
        EXPECT_EQ(at, der.data() + der.size());
        X509_free(cert);
        // The digest the core computes again over the signed ranges.
        unsigned char digest[32];
        int length = sizeof digest;
        ASSERT_EQ(dllVelinMGetHashData(core.get(), records[k].name, point.data(), 65, digest, &length), 0);
        EXPECT_EQ(qel::wire::get_text(item, "file_hash"), qel::wire::base64_encode(digest, 32));
        EXPECT_TRUE(std::regex_match(qel::wire::get_text(item, "sign_time"),
                                     std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")));
        EXPECT_EQ(qel::wire::get_text(item, "client_ip"), "192.0.2.7");
        EXPECT_EQ(qel::wire::get_text(item, "mac"), "02-00-00-00-00-01");
        EXPECT_EQ(qel::wire::get_text(item, "operate_type") + qel::wire::get_text(item, "state"), "11");
    }

    // The signed file is sent as saved, and the grey copy is written beside it, sent under its
    // "_x" name, keeps the three pages and carries no signature.
    const FilePart signedFile = OnlyFilePart(requests[1]);
    EXPECT_EQ(signedFile.filename, "$tmp_0000beef_s.pdf");
    EXPECT_EQ(signedFile.bytes, ReadText(saved));
    const FilePart grey = OnlyFilePart(requests[2]);
    EXPECT_EQ(grey.filename, "$tmp_0000beef_x.pdf");
    EXPECT_EQ(grey.bytes, ReadText(dir.path() / "$tmp_0000beef_x.pdf"));
    qel::coreface::CoreDocument copy;
    EXPECT_EQ(copy.open(dir.path() / "$tmp_0000beef_x.pdf"), 3);
    EXPECT_LE(dllVelinMSignList(copy.get(), nullptr), 0) << "the copy carries no signature";
}

// Without a signature-list URL nothing is sent, not even the file; without a grey-copy URL the
// list and file are sent; a file with no signatures sends only an empty list.
TEST_F(SignedJobDocument, WhatIsSentDependsOnTheUrlsAndTheList)
{
    struct Case {
        const char *what;
        bool signUrl, xeroxUrl, unsigned_file;
        std::vector<std::string> targets;
    } cases[] = {
        {"no signature-list URL: nothing", false, true, false, {}},
        {"no grey-copy URL: list and file", true, false, false, {"/list", "/save"}},
        {"nothing signed: only the empty list", true, true, true, {"/list"}},
    };
    WriteBytes(dir.path() / "plain_s.pdf", PlainPdf(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        for (int k = 0; k < 3; ++k)
            server.Reply(200, "");
        SigningJob job;
        job.signUrl = c.signUrl ? server.Origin() + "/list" : "";
        job.saveUrl = server.Origin() + "/save";
        job.xeroxUrl = c.xeroxUrl ? server.Origin() + "/grey" : "";
        // An empty address is enough here, since only the request targets and the list's size are
        // checked.
        UploadSignedDocument(JobHttp(), job, c.unsigned_file ? dir.path() / "plain_s.pdf" : saved, {});
        std::vector<std::string> targets;
        for (const auto &request : server.Requests())
            targets.emplace_back(request.parsed.target());
        EXPECT_EQ(targets, c.targets);
        if (c.unsigned_file) {
            const qel::wire::Json body(cJSON_Parse(server.Requests().at(0).parsed.body().c_str()));
            EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(body.get(), "sign_list")), 0);
        }
    }
}
