// A signing job's download runs off the window's thread: over a server that
// trickles the document, the window keeps painting, the progress dialog
// shows the bytes that came, and its Cancel stops the transfer, leaves no
// file of it behind and ends the job with a word in the status bar.
#include "GatewayClientRig.h"
#include "tests/clients/support/LoopbackHttpServer.h"
#include "ViewFixture.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <fstream>

using namespace qel::desktop;
using namespace qel::desktop::test;
namespace fs = std::filesystem;

namespace {

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

bool EventsUntil(const std::function<bool()> &done, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(10);
    }
    return true;
}

std::vector<fs::path> DownloadedFiles(const fs::path &folder)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("$tmp_", 0) == 0)
            files.push_back(entry.path());
    return files;
}

} // namespace

TEST(JobTransfer, ASlowDownloadLeavesTheWindowPaintingShowsProgressAndCancelsCleanly)
{
    GatewayClientRig client;
    client.keyList = KeyList({}); // no seals to unlock
    client.Login();
    qel::test::LoopbackHttpServer server;
    qel::test::Bytes pdf = qel::test::make_pdf(2);
    std::string body(pdf.begin(), pdf.end());
    body.append(400000, ' '); // after %%EOF: still a PDF, long enough to trickle for seconds
    server.ReplySlowly(qel::test::LoopbackHttpServer::HttpReply(200, body), 4096, std::chrono::milliseconds(40));

    const fs::path jobFile = client.dir.path() / "job.json";
    std::ofstream(jobFile) << R"({"openURL":")" << server.Origin() << R"(/contract.pdf","ctx":"c-1"})";
    client.settings.jobFile = jobFile.string();
    client.window.resize(1000, 700);
    client.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&client.window));

    PaintCounter counter;
    client.window.installEventFilter(&counter);
    std::optional<SigningJob> job = ReadSigningJob(jobFile);
    ASSERT_TRUE(job);
    client.frame.Jobs().Run(std::move(*job), GatewayClient::JobArrival::commandLine);
    ui::JobTransfer *transfer = client.frame.Jobs().Transfer();
    ASSERT_NE(transfer, nullptr) << "Run returned only after the transfer";

    QProgressDialog *dialog = transfer->Dialog();
    ASSERT_TRUE(EventsUntil([&] {
        client.window.update();
        return dialog->isVisible() && dialog->value() > 0;
    })) << "no progress shown";
    EXPECT_EQ(dialog->maximum(), static_cast<int>(body.size()));
    EXPECT_LT(dialog->value(), dialog->maximum());
    EXPECT_GT(counter.paints, 0) << "the window did not paint during the download";
    SaveArtefact(dialog->grab().toImage(), "job-download-progress.png");

    QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
    ASSERT_TRUE(EventsUntil([&] { return client.frame.Jobs().Transfer() == nullptr; }, 10))
        << "the cancelled transfer did not end";
    EXPECT_TRUE(DownloadedFiles(client.dir.path()).empty());
    EXPECT_FALSE(client.Document().IsOpen());
    EXPECT_EQ(client.frame.Jobs().Job(), nullptr);
    EXPECT_TRUE(client.window.statusBar()->currentMessage().contains("已取消"));
}
