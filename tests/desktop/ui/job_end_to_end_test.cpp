// Signing jobs end to end: the document service on a loopback port with
// software keys, a recording HTTP server standing for the web system's
// URLs, a WebSocket client playing the browser page that sends the job, and
// the gateway client's window offscreen, logged in to the service, taking
// the job from the service's push (or from its command line's job file),
// showing the hints, signing, saving and uploading.
#include "desktop/logic/app/AppIdentity.h"
#include "wire/Base64.h"
#include "coreface/CoreDocument.h"
#include "desktop/ui/view/DocumentView.h"
#include "desktop/ui/gateway/GatewayClientFrame.h"
#include "desktop/logic/gateway/GatewaySigning.h"
#include "desktop/ui/gateway/JobHints.h"
#include "desktop/ui/dialogs/TextAnnotDialog.h"
#include "desktop/ui/gateway/ViewAnnotations.h"
#include "desktop/logic/settings/SettingsKey.h"
#include "desktop/logic/gateway/UKeyTransport.h"
#include "wire/Utf8Text.h"
#include "tests/services/support/WsTestClient.h"
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"

#include "tests/desktop/StandInGateway.h"
#include "tests/desktop/batch/BatchFixtures.h"
#include "tests/clients/support/LoopbackHttpServer.h"
#include "QtTestSupport.h"
#include "SigningRig.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <openssl/x509.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <list>
#include <regex>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using namespace qel::desktop::test;
using qel::test::LoopbackHttpServer;
namespace fs = std::filesystem;
namespace http = boost::beast::http;

namespace {

constexpr char kKeyword[] = "盖章处";

// Three pages; the keyword line on the middle one.
Bytes ContractPdf()
{
    std::vector<qel::test::PdfPage> pages(3);
    for (auto &page : pages)
        page.text.clear();
    pages[0].lines = {"合同第一页"};
    pages[0].line_ys = {100};
    pages[1].lines = {"甲方（盖章处）：", "日期："};
    pages[1].line_ys = {200, 350};
    pages[2].lines = {"合同第三页"};
    pages[2].line_ys = {100};
    return qel::test::make_pdf(pages);
}

std::string Text(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes FileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return Bytes(text.begin(), text.end());
}

// Processes events until done (or 20 s).
bool EventsUntil(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool IsHintRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

// The client program the service starts for a job: it would find the
// client of the test running and end; it is started as "nobody" when the
// service runs as root.
void PrepareJobLaunch(qel::docservice::DocServiceSettings &settings)
{
    chmod(settings.program_dir.c_str(), 0755);
    fs::copy_file(QEL_JOB_RECORDER, settings.client_program());
    settings.session_user = "nobody";
    settings.user_job_dir = settings.program_dir / "jobs";
    fs::create_directory(settings.user_job_dir);
    chmod(settings.user_job_dir.c_str(), 0700);
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        ASSERT_TRUE(nobody);
        ASSERT_EQ(chown(settings.user_job_dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
}

// The stand-in gateway, ready to start the client program for a job.
struct JobService : StandInGateway {
    JobService()
    {
        Stop();
        PrepareJobLaunch(settings);
        Start();
        fs::create_directory(dir.path() / "client");
    }
};

// The service with its keys, the page's server and the client's window,
// logged in with the seal of "K0001".
struct JobRig : JobService {
    JobRig()
    {
        ModalScript pins({TypePin(qel::kit::kKeyPin),
                          [](QWidget *dialog) { static_cast<QDialog *>(dialog)->reject(); }});
        client.Login();
        EXPECT_EQ(client.frame.Gateway().Client().Seals().Count(), 1u);
        page.request(R"({"req":"ws_MsgBroadcastPush","push":1})");
    }

    ShellDocument &document() { return client.Document(); }
    viewer_session *viewer() { return client.Viewer(); }
    JobHints &hints() { return client.frame.Hints(); }
    JobFrame &jobs() { return client.frame.Jobs(); }

    std::string Url(const std::string &target) const { return pages.Origin() + target; }

    // The job from the page: the service's reply code.
    int SendJob(cJSON *job)
    {
        cJSON_AddStringToObject(job, "req", "ws_SignProEx");
        char *text = cJSON_PrintUnformatted(job);
        page.send(text);
        cJSON_free(text);
        cJSON_Delete(job);
        for (int k = 0; k < 4; ++k) {
            const qel::wire::Json reply = page.read_json();
            if (reply && !cJSON_GetObjectItem(reply.get(), "msg"))
                return qel::wire::get_int(reply.get(), "code").value_or(-1);
            if (reply)
                pushes.push_back(qel::wire::print_json(reply.get()));
        }
        return -1;
    }
    // The job of a job file, as a client started for it runs it.
    void RunJobFile(cJSON *job)
    {
        auto parsed = ParseSigningJob(job);
        cJSON_Delete(job);
        ASSERT_TRUE(parsed);
        jobs().Run(std::move(*parsed), GatewayClient::JobArrival::commandLine);
        TransferEnded();
    }
    // The job's download or uploads run on a worker: done when it ended.
    void TransferEnded()
    {
        EXPECT_TRUE(EventsUntil([this] { return jobs().Transfer() == nullptr; }));
        QCoreApplication::processEvents();
    }

    // The body of each push of the title the page heard so far. A heartbeat
    // marks the end: its reply comes after every push sent before it. (A
    // read that times out would end the page's connection.)
    std::vector<qel::wire::Json> Pushed(const char *title)
    {
        page.send(R"({"req":"ws_Heart","ctx":"mark"})");
        for (int k = 0; k < 100; ++k) {
            const auto message = page.read();
            if (!message)
                break;
            const qel::wire::Json json(cJSON_Parse(message->c_str()));
            if (json && qel::wire::get_text(json.get(), "ctx") == "mark" && !cJSON_GetObjectItem(json.get(), "msg"))
                break;
            pushes.push_back(*message);
        }
        std::vector<qel::wire::Json> bodies;
        for (const std::string &push : pushes) {
            qel::wire::Json message(cJSON_Parse(push.c_str()));
            if (message && qel::wire::get_text(message.get(), "title") == title)
                bodies.emplace_back(cJSON_DetachItemFromObject(message.get(), "body"));
        }
        return bodies;
    }

    // A seal of "K0001" placed with a double click at the view point, as
    // the user places it: true when it took a slot.
    bool PlaceSeal(QPoint at)
    {
        const int before = document().Signatures().SignatureCount();
        client.Trigger("IDC_SIGN_STD");
        client.DoubleClick(at);
        return document().Signatures().SignatureCount() == before + 1;
    }

    void Save()
    {
        client.Trigger("ID_FILE_SAVE");
        TransferEnded();
    }

    std::vector<qel::test::RecordedRequest> Requests() const { return pages.Requests(); }

    UKeyTransport transport;
    SigningRig client{transport, service->port(), dir.path() / "client"};
    LoopbackHttpServer pages;
    qel::test::WsTestClient page{service->port()};
    std::vector<std::string> pushes;
};

cJSON *Job(const JobRig &rig, const std::string &open_target)
{
    cJSON *job = cJSON_CreateObject();
    cJSON_AddStringToObject(job, "ctx", R"(order "A-7" \ 1)");
    cJSON_AddStringToObject(job, "openURL", rig.Url(open_target).c_str());
    cJSON_AddStringToObject(job, "saveURL", rig.Url("/signed").c_str());
    cJSON_AddStringToObject(job, "xeroxURL", rig.Url("/grey").c_str());
    cJSON_AddStringToObject(job, "signURL", rig.Url("/list").c_str());
    return job;
}

// The job another page sends, "ctx" "other", all of whose URLs lead to
// its own server.
std::string OtherPagesJob(const LoopbackHttpServer &server)
{
    cJSON *job = cJSON_CreateObject();
    cJSON_AddStringToObject(job, "req", "ws_SignProEx");
    cJSON_AddStringToObject(job, "ctx", "other");
    for (const char *key : {"openURL", "saveURL", "xeroxURL", "signURL"})
        cJSON_AddStringToObject(job, key, (server.Origin() + "/" + key).c_str());
    std::string text = qel::wire::print_json(job, false);
    cJSON_Delete(job);
    return text;
}

} // namespace

TEST(JobEndToEnd, APagesJobIsShownSignedSavedAndUploaded)
{
    JobRig rig;
    const Bytes pdf = ContractPdf();
    rig.pages.Reply(200, Text(pdf));
    for (int k = 0; k < 3; ++k)
        rig.pages.Reply(200, "");
    cJSON *job = Job(rig, "/contract?id=7&name=a/b");
    cJSON_AddNumberToObject(job, "page", 2);
    cJSON_AddStringToObject(job, "signOnKW", kKeyword);
    cJSON_AddNumberToObject(job, "signNeedCnt", 1);
    ASSERT_EQ(rig.SendJob(job), 1);

    ASSERT_TRUE(EventsUntil([&] { return rig.document().IsOpen() && rig.hints().VisibleBoxes().size() == 1; }));
    EXPECT_EQ(VelinDllPageNo(rig.viewer()), 1);
    const fs::path downloaded = rig.document().Path().toStdString();
    EXPECT_TRUE(std::regex_match(downloaded.filename().string(), std::regex(R"(\$tmp_[0-9a-f]{8}\.pdf)")));
    EXPECT_EQ(FileBytes(downloaded), pdf);
    const auto opened = rig.Pushed("OpenDocument");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(qel::wire::get_text(opened[0].get(), "ctx"), R"(order "A-7" \ 1)");
    EXPECT_EQ(qel::wire::get_int(opened[0].get(), "pageCnt"), 3);

    // The hint box shows on the page, dashed red with its text.
    const QRect box = rig.hints().VisibleBoxes()[0].rect;
    QImage shown = rig.client.View()->grab().toImage();
    SaveArtefact(shown, "job-hint.png");
    int red = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        red += IsHintRed(shown.pixel(box.left(), y));
    EXPECT_GT(red, box.height() / 4) << "the box's left edge is dashed red";

    // The count rule holds the save back until the seal is placed.
    rig.Save();
    EXPECT_EQ(rig.client.prompter.asked.size(), 1u);
    EXPECT_EQ(rig.Requests().size(), 1u);

    // A seal in the hint box hides the hint.
    ASSERT_TRUE(rig.PlaceSeal(box.center()));
    EXPECT_TRUE(rig.hints().VisibleBoxes().empty());
    shown = rig.client.View()->grab().toImage();
    SaveArtefact(shown, "job-hint-signed.png");
    red = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        red += IsHintRed(shown.pixel(box.left(), y));
    EXPECT_EQ(red, 0) << "no hint edge under the signature";

    rig.Save();
    ASSERT_EQ(rig.Requests().size(), 4u);
    const fs::path saved = fs::path(downloaded).replace_filename(downloaded.stem().string() + "_s.pdf");
    EXPECT_EQ(rig.document().Path().toStdString(), saved.string());
    EXPECT_FALSE(rig.document().IsModified());

    const auto requests = rig.Requests();
    int gets = 0;
    for (const auto &request : requests)
        gets += request.parsed.method() == http::verb::get;
    EXPECT_EQ(gets, 1);
    EXPECT_EQ(requests[0].parsed.target(), "/contract?id=7&name=a/b");
    EXPECT_EQ(requests[1].parsed.target(), "/list");
    const qel::wire::Json list(cJSON_Parse(requests[1].parsed.body().c_str()));
    ASSERT_TRUE(list);
    EXPECT_EQ(qel::wire::get_text(list.get(), "ctx"), R"(order "A-7" \ 1)");
    const cJSON *item = cJSON_GetArrayItem(cJSON_GetObjectItem(list.get(), "sign_list"), 0);
    ASSERT_TRUE(item);
    EXPECT_EQ(qel::wire::get_int(item, "page"), 2);
    const Bytes der = qel::wire::base64_decode(qel::wire::get_text(item, "cert")).value_or(Bytes{});
    const unsigned char *at = der.data();
    X509 *cert = d2i_X509(nullptr, &at, static_cast<long>(der.size()));
    EXPECT_TRUE(cert && at == der.data() + der.size());
    X509_free(cert);
    EXPECT_TRUE(std::regex_match(qel::wire::get_text(item, "sign_time"),
                                 std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")));

    // The uploaded signed file: the digest the core computes again, the
    // seal library's verification, and OpenSSL's.
    EXPECT_EQ(requests[2].parsed.target(), "/signed");
    EXPECT_NE(requests[2].parsed.body().find(Text(FileBytes(saved))), std::string::npos);
    qel::coreface::CoreDocument core;
    ASSERT_EQ(core.open(saved), 3);
    sign_info record{};
    ASSERT_EQ(dllVelinMSignList(core.get(), &record), 1);
    const auto point = rig.world.signerKey.public_key();
    unsigned char digest[32];
    int length = sizeof digest;
    ASSERT_EQ(dllVelinMGetHashData(core.get(), record.name, point.data(), 65, digest, &length), 0);
    EXPECT_EQ(qel::wire::get_text(item, "file_hash"), qel::wire::base64_encode(digest, 32));
    GatewaySigner verifier{rig.client.frame.Gateway().Client().Session(), rig.client.frame.Gateway().Client().Seals()};
    signer_params check = GatewaySignerParams(verifier, "", "");
    EXPECT_EQ(dllVelinMSignVerify(core.get(), "SM2SM3-QEL", &check, record.name, &record.verify), 0);
    EXPECT_EQ(record.verify.digest_result, 0);
    EXPECT_EQ(SignaturesOpenSslAccepts(FileBytes(saved), rig.world.signerKey), 1u);

    // The grey copy: three pages.
    EXPECT_EQ(requests[3].parsed.target(), "/grey");
    const fs::path grey = fs::path(downloaded).replace_filename(downloaded.stem().string() + "_x.pdf");
    EXPECT_EQ(qel::test::page_size(grey.string(), 0).count, 3);
    EXPECT_NE(requests[3].parsed.body().find(Text(FileBytes(grey))), std::string::npos);

    const auto savedReports = rig.Pushed("SaveFile");
    ASSERT_EQ(savedReports.size(), 1u);
    EXPECT_EQ(qel::wire::get_int(savedReports[0].get(), "signCnt"), 1);
    EXPECT_EQ(qel::wire::get_text(savedReports[0].get(), "ctx"), R"(order "A-7" \ 1)");
}

// Jobs of the client's job file, one after the other in one window: each
// replaces the one before.
TEST(JobEndToEnd, JobFileTable)
{
    JobRig rig;
    const Bytes pdf = ContractPdf();
    auto targets = [&rig](size_t from) {
        std::vector<std::string> seen;
        const auto requests = rig.Requests();
        for (size_t k = from; k < requests.size(); ++k)
            seen.emplace_back(requests[k].parsed.target());
        return seen;
    };

    for (int page : {0, -1}) {
        SCOPED_TRACE(page);
        rig.pages.Reply(200, Text(pdf));
        cJSON *job = Job(rig, "/contract.pdf");
        cJSON_AddNumberToObject(job, "page", page);
        rig.RunJobFile(job);
        ASSERT_TRUE(rig.document().IsOpen());
        EXPECT_EQ(VelinDllPageNo(rig.viewer()), 0);
    }

    {
        SCOPED_TRACE("two seals wanted");
        rig.pages.Reply(200, Text(pdf));
        cJSON *job = Job(rig, "/contract.pdf");
        cJSON_AddNumberToObject(job, "page", 2);
        cJSON_AddStringToObject(job, "signOnKW", kKeyword);
        cJSON_AddNumberToObject(job, "signNeedCnt", 2);
        rig.RunJobFile(job);
        ASSERT_TRUE(EventsUntil([&] { return rig.hints().VisibleBoxes().size() == 1; }));
        const size_t before = rig.Requests().size();
        const size_t told = rig.client.prompter.asked.size();
        ASSERT_TRUE(rig.PlaceSeal(rig.hints().VisibleBoxes()[0].rect.center()));
        rig.Save();
        EXPECT_EQ(rig.client.prompter.asked.size(), told + 1);
        EXPECT_EQ(rig.client.prompter.LastText(), "请按签章示意框提示要求签章，操作完成后再保存！");
        EXPECT_TRUE(rig.document().IsModified());
        ASSERT_TRUE(rig.PlaceSeal({150, 150}));
        for (int k = 0; k < 3; ++k)
            rig.pages.Reply(200, "");
        rig.Save();
        EXPECT_EQ(targets(before), (std::vector<std::string>{"/list", "/signed", "/grey"}));
    }

    {
        SCOPED_TRACE("a time-stamp keyword");
        rig.pages.Reply(200, Text(pdf));
        cJSON *job = Job(rig, "/contract.pdf");
        cJSON_AddNumberToObject(job, "page", 2);
        cJSON_AddStringToObject(job, "signOnKW", kKeyword);
        cJSON_AddStringToObject(job, "tsOnKW", "日期");
        cJSON_AddNumberToObject(job, "signNeedCnt", 1);
        rig.RunJobFile(job);
        ASSERT_TRUE(EventsUntil([&] { return rig.hints().VisibleBoxes().size() == 2; }));
        const auto boxes = rig.hints().VisibleBoxes();
        EXPECT_FALSE(boxes[0].timestamp);
        ASSERT_TRUE(boxes[1].timestamp);
        const QImage shown = rig.client.View()->grab().toImage();
        SaveArtefact(shown, "job-timestamp-hint.png");
        int red = 0;
        for (int x = boxes[1].rect.left(); x <= boxes[1].rect.right(); ++x)
            red += IsHintRed(shown.pixel(x, boxes[1].rect.top()));
        EXPECT_GT(red, boxes[1].rect.width() / 4) << "the time-stamp box's top edge is dashed red";
        // The seal alone is not enough: the time stamp is wanted too.
        ASSERT_TRUE(rig.PlaceSeal(boxes[0].rect.center()));
        const size_t told = rig.client.prompter.asked.size();
        rig.Save();
        EXPECT_EQ(rig.client.prompter.asked.size(), told + 1);
    }

    {
        SCOPED_TRACE("no signature-list URL");
        rig.pages.Reply(200, Text(pdf));
        cJSON *job = Job(rig, "/contract.pdf");
        cJSON_ReplaceItemInObject(job, "signURL", cJSON_CreateString(""));
        rig.RunJobFile(job);
        ASSERT_TRUE(rig.PlaceSeal({150, 150}));
        const size_t before = rig.Requests().size();
        const size_t reports = rig.Pushed("SaveFile").size();
        rig.Save();
        EXPECT_TRUE(targets(before).empty());
        EXPECT_EQ(rig.Pushed("SaveFile").size(), reports + 1);
    }

    {
        SCOPED_TRACE("an OFD document");
        rig.pages.Reply(200, qel::test::OfdFixture::a4(3).zip());
        rig.RunJobFile(Job(rig, "/files/contract.ofd"));
        ASSERT_TRUE(rig.document().IsOpen());
        const fs::path document = rig.document().Path().toStdString();
        EXPECT_TRUE(std::regex_match(document.filename().string(), std::regex(R"(\$tmp_[0-9a-f]{8}\.ofd)")));
        ASSERT_TRUE(rig.PlaceSeal({150, 150}));
        for (int k = 0; k < 3; ++k)
            rig.pages.Reply(200, "");
        const size_t before = rig.Requests().size();
        rig.Save();
        EXPECT_EQ(rig.document().Path().toStdString(),
                  fs::path(document).replace_filename(document.stem().string() + "_s.ofd").string());
        EXPECT_EQ(targets(before), (std::vector<std::string>{"/list", "/signed", "/grey"}));
        const auto requests = rig.Requests();
        EXPECT_NE(requests.back().parsed.body().find(document.stem().string() + "_x.pdf"), std::string::npos);
    }

    // A document that is not downloaded ends the job there: nothing is
    // opened, least of all a local file the address names.
    struct Failing {
        const char *what;
        std::string reply; // empty: nothing may be asked
        std::string url;
    } failing[] = {
        {"a 404", LoopbackHttpServer::HttpReply(404, Text(pdf)), rig.Url("/contract.pdf")},
        {"a file URL", "", "file://" + (rig.dir.path() / "private.pdf").string()},
        {"a local path", "", (rig.dir.path() / "private.pdf").string()},
    };
    qel::test::write_file((rig.dir.path() / "private.pdf").string(), Text(pdf));
    for (const Failing &c : failing) {
        SCOPED_TRACE(c.what);
        const size_t before = rig.Requests().size();
        const size_t opened = rig.Pushed("OpenDocument").size();
        if (!c.reply.empty())
            rig.pages.Reply(c.reply);
        cJSON *job = Job(rig, "/unused");
        cJSON_ReplaceItemInObject(job, "openURL", cJSON_CreateString(c.url.c_str()));
        rig.RunJobFile(job);
        EXPECT_FALSE(rig.jobs().Job());
        EXPECT_FALSE(rig.document().Path().endsWith("private.pdf"));
        EXPECT_EQ(rig.Pushed("OpenDocument").size(), opened) << "nothing reported to the pages";
        EXPECT_EQ(rig.Requests().size() - before, c.reply.empty() ? 0u : 1u);
        EXPECT_TRUE(rig.client.prompter.LastText().startsWith("无法打开文档！"))
            << rig.client.prompter.LastText().toStdString();
    }
}

// The same contract as an OFD package: its keyword line is found and the
// hint box drawn where the PDF's is.
TEST(JobEndToEnd, AnOfdDocumentsHintSitsWhereThePdfsDoes)
{
    JobRig rig;
    const std::string ofd =
        qel::test::OfdFixture::text_pages({{"合同第一页"}, {"甲方（盖章处）：", "日期："}, {"合同第三页"}},
                                          {{100}, {200, 350}, {100}})
            .zip();
    std::vector<QRect> boxes;
    for (const std::string &document : {Text(ContractPdf()), ofd}) {
        rig.pages.Reply(200, document);
        cJSON *job = Job(rig, "/contract");
        cJSON_AddNumberToObject(job, "page", 2);
        cJSON_AddStringToObject(job, "signOnKW", kKeyword);
        rig.RunJobFile(job);
        ASSERT_TRUE(EventsUntil([&] { return rig.hints().VisibleBoxes().size() == 1; }));
        boxes.push_back(rig.hints().VisibleBoxes()[0].rect);
    }
    EXPECT_TRUE(rig.document().Path().endsWith(".ofd"));
    const QImage shown = rig.client.View()->grab().toImage();
    SaveArtefact(shown, "job-hint-ofd.png");
    EXPECT_NEAR(boxes[1].left(), boxes[0].left(), 3);
    // The two documents' fonts give their line boxes slightly different heights.
    EXPECT_NEAR(boxes[1].center().y(), boxes[0].center().y(), 8);
    EXPECT_EQ(boxes[1].size(), boxes[0].size());
    int red = 0;
    for (int y = boxes[1].top(); y <= boxes[1].bottom(); ++y)
        red += IsHintRed(shown.pixel(boxes[1].left(), y));
    EXPECT_GT(red, boxes[1].height() / 4) << "the box's left edge is dashed red";
}

TEST(JobEndToEnd, AnotherDocumentEndsTheJob)
{
    JobRig rig;
    rig.pages.Reply(200, Text(ContractPdf()));
    cJSON *job = Job(rig, "/contract.pdf");
    cJSON_AddStringToObject(job, "signOnKW", kKeyword);
    cJSON_AddNumberToObject(job, "signNeedCnt", 1);
    cJSON_AddNumberToObject(job, "page", 2);
    rig.RunJobFile(job);
    ASSERT_TRUE(rig.jobs().Job());

    // The user opens a private document and signs and saves it: it stays
    // where it is, and nothing goes to the job's URLs.
    const fs::path mine = rig.dir.path() / "mine.pdf";
    WriteBytes(mine, ContractPdf());
    ASSERT_TRUE(rig.document().Open(QString::fromStdString(mine.string())));
    EXPECT_FALSE(rig.jobs().Job());
    ASSERT_TRUE(EventsUntil([&] { return !rig.client.View()->grab().isNull(); }));
    rig.document().GoToPage(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.hints().VisibleBoxes().empty());
    ASSERT_TRUE(rig.PlaceSeal({150, 150}));
    const size_t before = rig.Requests().size();
    rig.Save();
    EXPECT_EQ(rig.document().Path().toStdString(), mine.string());
    EXPECT_FALSE(rig.document().IsModified());
    EXPECT_EQ(rig.Requests().size(), before);
    EXPECT_TRUE(rig.Pushed("SaveFile").empty());
    const auto opened = rig.Pushed("OpenDocument");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(qel::wire::get_text(opened[1].get(), "ctx"), "");
}

// Another page sends a job of its own while the user works on a page's job:
// it takes over only when the user agrees, so the signed document goes to
// the first job's URLs otherwise.
TEST(JobEndToEnd, AnotherPagesJobReplacesTheRunningOneOnlyWithTheUsersConsent)
{
    JobRig rig;
    qel::test::WsTestClient other(rig.service->port());
    rig.pages.Reply(200, Text(ContractPdf()));
    ASSERT_EQ(rig.SendJob(Job(rig, "/contract.pdf")), 1);
    ASSERT_TRUE(EventsUntil([&] { return rig.jobs().Job() != nullptr; }));
    const QString document = rig.document().Path();
    ASSERT_TRUE(rig.PlaceSeal({150, 150}));

    LoopbackHttpServer attacker;
    for (const auto answer : {Prompter::Answer::no, Prompter::Answer::yes}) {
        SCOPED_TRACE(answer == Prompter::Answer::yes ? "agreed" : "refused");
        const size_t asked = rig.client.prompter.asked.size();
        rig.client.prompter.answers = {answer, Prompter::Answer::no}; // then: do not save the document
        attacker.Reply(200, Text(ContractPdf()));
        EXPECT_TRUE(other.request(OtherPagesJob(attacker))) << "the other page is answered";
        ASSERT_TRUE(EventsUntil([&] { return rig.client.prompter.asked.size() > asked; }));
        EXPECT_EQ(rig.client.prompter.asked[asked].buttons, Prompter::Buttons::yesNo);
        EXPECT_TRUE(rig.client.prompter.asked[asked].text.contains("新的签章任务"));
        if (answer == Prompter::Answer::no) {
            EXPECT_EQ(rig.jobs().Transfer(), nullptr) << "nothing fetched for the other page";
            ASSERT_TRUE(rig.jobs().Job());
            EXPECT_EQ(rig.jobs().Job()->ctx, R"(order "A-7" \ 1)");
            EXPECT_EQ(rig.document().Path(), document);
            EXPECT_TRUE(attacker.Requests().empty()) << "nothing fetched for the other page";
        } else {
            ASSERT_TRUE(EventsUntil([&] { return rig.jobs().Job() && rig.jobs().Job()->ctx == "other"; }));
            EXPECT_EQ(attacker.Requests().size(), 1u);
        }
    }
    EXPECT_STREQ(qel::wire::get_string(other.request(R"({"req":"ws_Heart"})").get(), "rep"), "ws_Heart");
}

// A job whose document is still downloading runs as much as one whose
// document is open: another page's job replaced it unasked, and the first
// page's document then went to the other page's URLs.
TEST(JobEndToEnd, AJobStillDownloadingIsReplacedOnlyWithTheUsersConsent)
{
    for (const auto answer : {Prompter::Answer::no, Prompter::Answer::yes}) {
        SCOPED_TRACE(answer == Prompter::Answer::yes ? "agreed" : "refused");
        JobRig rig;
        qel::test::WsTestClient other(rig.service->port());
        rig.pages.ReplySlowly(LoopbackHttpServer::HttpReply(200, Text(ContractPdf())), 64,
                              std::chrono::milliseconds(100));
        ASSERT_EQ(rig.SendJob(Job(rig, "/contract.pdf")), 1);
        ASSERT_TRUE(EventsUntil([&] { return rig.jobs().Transfer() != nullptr; })) << "the download runs";

        rig.client.prompter.answers = {answer, Prompter::Answer::no}; // then: do not save the document
        LoopbackHttpServer attacker;
        attacker.Reply(200, Text(ContractPdf()));
        EXPECT_TRUE(other.request(OtherPagesJob(attacker)));
        ASSERT_TRUE(EventsUntil([&] { return !rig.client.prompter.asked.empty(); }));
        EXPECT_TRUE(rig.client.prompter.asked[0].text.contains("新的签章任务"));
        const std::string expected = answer == Prompter::Answer::yes ? "other" : R"(order "A-7" \ 1)";
        ASSERT_TRUE(EventsUntil([&] { return rig.jobs().Job() && rig.jobs().Job()->ctx == expected; }));
        EXPECT_EQ(attacker.Requests().size(), answer == Prompter::Answer::yes ? 1u : 0u);
    }
}

TEST(JobEndToEnd, APushedJobInAClientStartedByHandCountsNoSeals)
{
    JobRig rig;
    rig.client.settings.jobMode = false; // as a client the user started
    rig.pages.Reply(200, Text(ContractPdf()));
    cJSON *job = Job(rig, "/contract.pdf");
    cJSON_AddStringToObject(job, "signOnKW", kKeyword);
    cJSON_AddNumberToObject(job, "signNeedCnt", 3);
    ASSERT_EQ(rig.SendJob(job), 1);
    ASSERT_TRUE(EventsUntil([&] { return rig.document().IsOpen(); }));
    ASSERT_TRUE(rig.PlaceSeal({150, 150}));
    for (int k = 0; k < 3; ++k)
        rig.pages.Reply(200, "");
    rig.Save();
    EXPECT_TRUE(rig.client.prompter.asked.empty());
    EXPECT_EQ(rig.Requests().size(), 4u);
}

// Annotations placed with a double click: as image stamps, or signed with
// the seal under their own field names; each reported to the page.
TEST(JobEndToEnd, AnnotationsSignedAndUnsigned)
{
    JobRig rig;
    rig.pages.Reply(200, Text(ContractPdf()));
    rig.RunJobFile(Job(rig, "/contract.pdf"));
    ASSERT_TRUE(rig.document().IsOpen());
    ViewAnnotations *annotations = rig.client.frame.Annotations();
    ASSERT_TRUE(annotations);
    const fs::path picture = rig.dir.path() / "mark.png";
    qel::test::write_png(picture.string(), 60, 30, {20, 20, 200});

    auto typeText = [](const char *text, bool sign) {
        return [text, sign](QWidget *dialog) {
            auto *editor = static_cast<TextAnnotDialog *>(dialog);
            editor->Edit()->setPlainText(text);
            editor->SignWithCertificate()->setChecked(sign);
            editor->accept();
        };
    };
    struct Case {
        const char *what;
        std::function<void()> start;
        const char *report;
        const char *fieldPrefix; // signed: the field's prefix; null: an image stamp
    } cases[] = {
        {"text, unsigned",
         [&] {
             ModalScript edit({typeText("同意", false)});
             rig.client.Trigger("IDC_TEXT_ANNOT");
         },
         "TextAnnot", nullptr},
        {"text, signed",
         [&] {
             ModalScript edit({typeText("已核对", true)});
             rig.client.Trigger("IDC_TEXT_ANNOT");
         },
         "TextAnnot", "at_"},
        {"picture",
         [&] {
             rig.client.files.answers.push_back(QString::fromStdString(picture.string()));
             rig.client.Trigger("IDC_IMAGE_ANNOT");
         },
         "ImageAnnot", nullptr},
        {"time stamp", [&] { rig.client.Trigger("IDC_SIGN_TIMESTAMP"); }, "TimestampAnnot", "as_"},
    };
    int y = 120;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int stamps = VelinDllImageList(rig.viewer(), nullptr);
        const int signatures = rig.document().Signatures().SignatureCount();
        const size_t reports = rig.Pushed(c.report).size();
        c.start();
        ASSERT_TRUE(annotations->InPlacement());
        rig.client.DoubleClick({200, y});
        y += 120;
        EXPECT_FALSE(annotations->InPlacement());
        EXPECT_EQ(rig.Pushed(c.report).size(), reports + 1);
        if (!c.fieldPrefix) {
            EXPECT_EQ(VelinDllImageList(rig.viewer(), nullptr), stamps + 1);
            EXPECT_EQ(rig.document().Signatures().SignatureCount(), signatures);
            continue;
        }
        EXPECT_EQ(VelinDllImageList(rig.viewer(), nullptr), stamps);
        ASSERT_EQ(rig.document().Signatures().SignatureCount(), signatures + 1);
        const sign_info &slot = rig.document().Signatures().At(signatures);
        EXPECT_TRUE(std::string(qel::wire::field_text(slot.name)).starts_with(c.fieldPrefix))
            << qel::wire::field_text(slot.name);
    }
    SaveArtefact(rig.client.View()->grab().toImage(), "job-annotations.png");

    // The pictures stay in the temporary folder under their names.
    size_t pictures = 0;
    for (const auto &entry : fs::directory_iterator(rig.dir.path() / "client"))
        pictures += std::regex_match(entry.path().filename().string(), std::regex(R"(\d{17}\.png)"));
    EXPECT_EQ(pictures, 4u);

    // Another resolution ends placement (the cursor was made for the old
    // one); so does the right button.
    rig.client.Trigger("IDC_SIGN_TIMESTAMP");
    ASSERT_TRUE(annotations->InPlacement());
    rig.client.Trigger("IDC_VIEW_ZOOM_IN");
    EXPECT_TRUE(EventsUntil([&] { return !annotations->InPlacement(); }));
    rig.client.Trigger("IDC_SIGN_TIMESTAMP");
    ASSERT_TRUE(annotations->InPlacement());
    QTest::mouseClick(rig.client.View(), Qt::RightButton, {}, {200, 200});
    EXPECT_FALSE(annotations->InPlacement());
}
