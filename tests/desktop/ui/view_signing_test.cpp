// Signing from the document view through the gateway: the stand-in gateway
// on the document service host signs on software keys. Seals on one page and
// across pages, saved, reopened and checked; the page groups of seals across
// pages; the rewrite a PDF needs first; a service that is gone.
#include "tests/desktop/StandInGateway.h"

#include "SigningRig.h"
#include "desktop/logic/gateway/UKeyTransport.h"

#include <gtest/gtest.h>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using namespace qel::desktop::test;

namespace {

// The service is gone: the signing says so.
const QString kSigningFailed =
    "签章失败，文档中未能生成签章！\n与签验网关的连接已中断，请点击“我的”重新登录后再盖章......";

// The window logged in to the stand-in gateway, both keys' seals unlocked.
struct GatewayWindow {
    GatewayWindow() : rig(transport, gateway.service->port(), gateway.dir.path())
    {
        ModalScript pins({TypePin(qel::kit::kKeyPin), TypePin(qel::kit::kKeyPin)});
        rig.Login();
        EXPECT_EQ(rig.window.SealPane()->Count(), 2);
        EXPECT_TRUE(rig.prompter.asked.empty());
    }
    std::string Pdf(const std::string &name, int pages)
    {
        return WritePdfFile(gateway.dir.file(name), qel::test::make_pdf(pages));
    }

    StandInGateway gateway;
    UKeyTransport transport;
    SigningRig rig;
};

} // namespace

TEST(ViewSigning, SealsOnOnePageAndAcrossPagesAreSignedSavedReopenedAndVerified)
{
    GatewayWindow w;
    SigningRig &rig = w.rig;
    ASSERT_TRUE(rig.Open(w.Pdf("three.pdf", 3)));
    EXPECT_TRUE(rig.Enabled("IDC_SIGN_ACROSS"));

    rig.Trigger("IDC_SIGN_STD");
    ASSERT_TRUE(rig.View()->InSealPlacement());
    EXPECT_FALSE(rig.Enabled("IDC_SIGN_ACROSS"));
    rig.DoubleClick(rig.View()->rect().center());
    ASSERT_EQ(rig.Signed().size(), 1u);
    EXPECT_EQ(rig.Signed()[0].second, 0);
    // The seal is as large as its seal says (the service passes the size on).
    const velinm_rect box = rig.Document().Signatures().At(0).rect;
    EXPECT_NEAR(box.x1 - box.x0, StandInGateway::kSealMillimetres * 72 / 25.4, 3.0);
    EXPECT_TRUE(rig.Document().HasUnsavedSignature());
    EXPECT_TRUE(rig.Document().IsModified());
    // Placement goes on until the right button.
    EXPECT_TRUE(rig.View()->InSealPlacement());
    QTest::mouseClick(rig.View(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(rig.View()->InSealPlacement());

    // A second seal before the save, on page 2: the document queues it for
    // the save.
    rig.GoToPage(1);
    rig.Trigger("IDC_SIGN_STD");
    rig.DoubleClick(rig.View()->rect().center());
    QTest::mouseClick(rig.View(), Qt::RightButton, {}, QPoint(5, 5));

    // Across the whole document, two pages per seal: pages 1-2, then 3.
    rig.GoToPage(0);
    ModalScript settings({CrossPageSettings(1, "2")});
    rig.Trigger("IDC_SIGN_ACROSS");
    ASSERT_TRUE(rig.View()->CrossPagePlacement());
    rig.DoubleClick(rig.PageRightEdge());
    const auto fields = rig.Signed();
    ASSERT_EQ(fields.size(), 5u) << rig.prompter.LastText().toStdString();
    const std::vector<int> pages = {0, 1, 0, 1, 2};
    for (size_t k = 0; k < fields.size(); ++k)
        EXPECT_EQ(fields[k].second, pages[k]) << fields[k].first;
    EXPECT_EQ(rig.window.SignaturePane()->Slots().size(), 5);
    EXPECT_TRUE(rig.prompter.asked.empty()) << rig.prompter.LastText().toStdString();
    SaveArtefact(rig.window.grab().toImage(), "view-signed-unsaved.png");

    const std::string saved = w.gateway.dir.file("signed.pdf");
    rig.files.answers = {QString::fromStdString(saved)};
    ASSERT_TRUE(rig.Document().DoSave({}));
    EXPECT_FALSE(rig.Document().HasUnsavedSignature());

    ASSERT_TRUE(rig.Open(saved));
    ASSERT_EQ(rig.Signed().size(), 5u);
    rig.frame.Signatures().GoToSignature(nullptr);
    rig.window.SignaturePane()->SelectSignature(&rig.Table().At(4));
    QCoreApplication::processEvents();
    rig.Trigger("IDC_SIGN_VERIFY_ALL");
    for (int k = 0; k < 5; ++k) {
        const sign_info &slot = rig.Table().At(k);
        SCOPED_TRACE(std::string(qel::wire::field_text(slot.name)));
        ASSERT_TRUE(HasCheckResult(slot));
        EXPECT_EQ(slot.verify.digest_result, 0);
        EXPECT_EQ(slot.verify.cert_result, 0);
    }
    // Later seals on its page count as changes of an earlier signature's page;
    // the last one has none.
    EXPECT_EQ(MarkOf(rig.Table().At(4).verify), SignatureMark::good);
    EXPECT_EQ(rig.window.PropertiesPane()->Value("签章有效性"), "有效");
    EXPECT_EQ(rig.window.PropertiesPane()->Value("文档是否被修改"), "否");
    SaveArtefact(rig.window.grab().toImage(), "view-signed-verified.png");

    // The same document through the document core, as another reader sees it.
    core_session *session = dllVelinMInit();
    ASSERT_EQ(dllVelinMOpen(session, saved.c_str()), 0);
    EXPECT_EQ(dllVelinMSignList(session, nullptr), 5);
    dllVelinMExit(&session);
}

TEST(ViewSigning, SealsAcrossPagesNeedADocumentOfMorePagesThanOne)
{
    GatewayWindow w;
    SigningRig &rig = w.rig;
    ASSERT_TRUE(rig.Open(w.Pdf("five.pdf", 5)));
    EXPECT_TRUE(rig.Enabled("IDC_SIGN_ACROSS"));
    // The settings: 7 pages per seal are 5.
    ModalScript settings({CrossPageSettings(1, "7")});
    rig.Trigger("IDC_SIGN_ACROSS");
    EXPECT_TRUE(rig.View()->CrossPagePlacement());
    EXPECT_EQ(rig.frame.Signing().PagesPerSeal(), 5);
    EXPECT_EQ(rig.frame.Signing().Mode(), CrossPageMode::wholeDocument);
    EXPECT_FALSE(rig.Enabled("IDC_SIGN_STD"));
    // A seal across pages away from the page's edges is refused.
    rig.DoubleClick(rig.View()->rect().center());
    EXPECT_TRUE(rig.Signed().empty());
    EXPECT_EQ(rig.prompter.LastText(), "请在页面的左右边缘盖骑缝章，其他位置不支持！");
    QTest::mouseClick(rig.View(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(rig.View()->CrossPagePlacement());

    ASSERT_TRUE(rig.Open(w.Pdf("one.pdf", 1)));
    EXPECT_TRUE(rig.Enabled("IDC_SIGN_STD"));
    EXPECT_FALSE(rig.Enabled("IDC_SIGN_ACROSS"));
}

TEST(ViewSigning, SealsAcrossPagesFollowTheGroupsOfTheSettings)
{
    GatewayWindow w;
    SigningRig &rig = w.rig;
    ASSERT_TRUE(rig.Open(w.Pdf("five.pdf", 5)));

    // Whole document, 2 per seal: [1-2], [3-4], [5], each seal its own name.
    ModalScript whole({CrossPageSettings(1, "2")});
    rig.Trigger("IDC_SIGN_ACROSS");
    rig.DoubleClick(rig.PageRightEdge());
    auto fields = rig.Signed();
    ASSERT_EQ(fields.size(), 5u) << rig.prompter.LastText().toStdString();
    const std::string first = fields[0].first.substr(0, fields[0].first.size() - 2);
    const std::string second = fields[2].first.substr(0, fields[2].first.size() - 2);
    EXPECT_EQ(first.rfind("sf_1-", 0), 0u) << first;
    EXPECT_EQ(second.rfind("sf_3-", 0), 0u) << second;
    EXPECT_EQ(fields[4].first.rfind("sf_5-", 0), 0u) << fields[4].first;
    const std::vector<std::pair<std::string, int>> wholeDocument = {{first + "_0", 0},
                                                                    {first + "_1", 1},
                                                                    {second + "_0", 2},
                                                                    {second + "_1", 3},
                                                                    {fields[4].first, 4}};
    EXPECT_EQ(fields, wholeDocument);
    QTest::mouseClick(rig.View(), Qt::RightButton, {}, QPoint(5, 5));

    // From page 4, 3 per seal: pages 4 and 5 only.
    rig.GoToPage(3);
    ModalScript fromPage({CrossPageSettings(0, "3")});
    rig.Trigger("IDC_SIGN_ACROSS");
    EXPECT_EQ(rig.frame.Signing().PagesPerSeal(), 3);
    rig.DoubleClick(rig.PageRightEdge());
    fields = rig.Signed();
    ASSERT_EQ(fields.size(), 7u) << rig.prompter.LastText().toStdString();
    EXPECT_EQ(fields[5].second, 3);
    EXPECT_EQ(fields[6].second, 4);
    EXPECT_EQ(fields[5].first.rfind("sf_6-", 0), 0u) << fields[5].first;
    EXPECT_TRUE(rig.prompter.asked.empty()) << rig.prompter.LastText().toStdString();
    SaveArtefact(rig.window.grab().toImage(), "view-across-pages.png");

    // All of them are made by the save.
    ASSERT_TRUE(rig.Document().Save(QString::fromStdString(w.gateway.dir.file("five-signed.pdf"))));
    EXPECT_EQ(VelinDllSignList(rig.Viewer(), nullptr), 7);
}

TEST(ViewSigning, ADocumentIsRewrittenBeforeItIsSignedAndNothingIsSignedWithoutIt)
{
    GatewayWindow w;
    SigningRig &rig = w.rig;
    const std::string original = WritePdfFile(w.gateway.dir.file("stream.pdf"), qel::test::make_xref_stream_pdf());
    ASSERT_TRUE(rig.Open(original));
    ASSERT_EQ(VelinDllCanDoSign(rig.Viewer()), 0);

    struct Case {
        const char *what;
        Prompter::Answer answer;
        QString target; // empty: the save dialog is cancelled
    } refused[] = {
        {"the user says no", Prompter::Answer::no, {}},
        {"the save dialog is cancelled", Prompter::Answer::yes, {}},
        {"the target cannot be written", Prompter::Answer::yes, "/proc/rewritten.pdf"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        rig.prompter.asked.clear();
        rig.prompter.answers = {c.answer};
        rig.files.answers = {c.target};
        rig.Trigger("IDC_SIGN_STD");
        EXPECT_FALSE(rig.View()->InSealPlacement());
        EXPECT_EQ(rig.prompter.asked.front().text, "本文档签章前需要执行标准化处理，是否继续？");
        EXPECT_TRUE(rig.Signed().empty());
        EXPECT_TRUE(rig.Document().SaveOverride().isEmpty());
    }
    EXPECT_EQ(rig.prompter.LastText(), "文件标准化处理失败，请使用其它工具打印存储！\n写入新文件出错，文件未作改动。");

    // Rewritten: the document shown is the new file, which the next save writes.
    const std::string rewritten = w.gateway.dir.file("rewritten.pdf");
    rig.prompter.answers = {Prompter::Answer::yes};
    rig.files.answers = {QString::fromStdString(rewritten)};
    rig.Trigger("IDC_SIGN_STD");
    EXPECT_TRUE(rig.View()->InSealPlacement());
    EXPECT_EQ(VelinDllCanDoSign(rig.Viewer()), 1);
    EXPECT_EQ(rig.Document().SaveOverride(), QString::fromStdString(rewritten));
    rig.DoubleClick(rig.View()->rect().center());
    EXPECT_EQ(rig.Signed().size(), 1u);

    // The explicit command on a signable document asks nothing.
    rig.prompter.asked.clear();
    rig.frame.Signing().EnsureSignable(true);
    EXPECT_TRUE(rig.prompter.asked.empty());
}

TEST(ViewSigning, ASealThatCannotBeSignedTakesNoSlotAndIsTold)
{
    GatewayWindow w;
    SigningRig &rig = w.rig;
    // A seal the document would queue for the save is not taken either.
    ASSERT_TRUE(rig.Open(w.Pdf("queued.pdf", 2)));
    rig.Trigger("IDC_SIGN_STD");
    rig.DoubleClick(rig.View()->rect().center());
    ASSERT_EQ(rig.Signed().size(), 1u);
    w.gateway.Stop();
    rig.DoubleClick(rig.View()->rect().center() + QPoint(0, 120));
    EXPECT_EQ(rig.Signed().size(), 1u);
    EXPECT_EQ(rig.prompter.LastText(), kSigningFailed);
    QTest::mouseClick(rig.View(), Qt::RightButton, {}, QPoint(5, 5));
    rig.Document().SetModified(false);
    rig.prompter.asked.clear();

    ASSERT_TRUE(rig.Open(w.Pdf("two.pdf", 2)));
    rig.Trigger("IDC_SIGN_STD");
    rig.DoubleClick(rig.View()->rect().center());
    EXPECT_TRUE(rig.Signed().empty());
    EXPECT_TRUE(rig.window.SignaturePane()->Slots().isEmpty());
    EXPECT_FALSE(rig.Document().HasUnsavedSignature());
    EXPECT_FALSE(rig.Document().IsModified());
    EXPECT_EQ(rig.prompter.LastText(), kSigningFailed);

    // Across pages as well.
    QTest::mouseClick(rig.View(), Qt::RightButton, {}, QPoint(5, 5));
    rig.prompter.asked.clear();
    ModalScript settings({CrossPageSettings(1, "2")});
    rig.Trigger("IDC_SIGN_ACROSS");
    rig.DoubleClick(rig.PageRightEdge());
    EXPECT_TRUE(rig.Signed().empty());
    EXPECT_FALSE(rig.Document().IsModified());
    EXPECT_EQ(rig.prompter.LastText(), kSigningFailed);
}

// The page stays where it was when a seal is placed on it, so the seal lands
// under the pointer and the next one goes where the pointer is: on a page as
// it was opened in a view wider than it (which the viewer used to show at
// the left edge until the seal's repaint centred it), zoomed in, and on a
// document rewritten before its first seal.
TEST(ViewSigning, APlacedSealStaysUnderThePointer)
{
    const struct {
        const char *what, *zoom; // null: as opened
        bool rewrite;
    } cases[] = {
        {"as opened", nullptr, false},
        {"zoomed in", "IDC_VIEW_ZOOM_IN", false},
        {"rewritten", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GatewayWindow w;
        SigningRig &rig = w.rig;
        // A view wider than the page at its opening resolution.
        rig.window.resize(1500, 900);
        QCoreApplication::processEvents();
        const std::string path = c.rewrite
                                     ? WritePdfFile(w.gateway.dir.file("stream.pdf"), qel::test::make_xref_stream_pdf())
                                     : WritePdfFile(w.gateway.dir.file("one.pdf"), qel::test::make_pdf(1));
        if (c.zoom) {
            ASSERT_TRUE(rig.Open(path));
            rig.Trigger(c.zoom);
        } else {
            ASSERT_TRUE(rig.Document().Open(QString::fromStdString(path)));
            QCoreApplication::processEvents();
        }
        // Where the text is, and where the seal's red ring is.
        auto find = [&](auto match) {
            const QImage shot = rig.View()->grab().toImage();
            QRect found;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (match(shot.pixelColor(x, y)))
                        found |= QRect(x, y, 1, 1);
            return found;
        };
        auto dark = [](const QColor &colour) { return colour.red() < 60 && colour.green() < 60 && colour.blue() < 60; };
        auto red = [](const QColor &colour) {
            return colour.red() > 200 && colour.green() < 100 && colour.blue() < 100;
        };
        rig.prompter.answers = {Prompter::Answer::yes};
        rig.files.answers = {QString::fromStdString(w.gateway.dir.file("rewritten.pdf"))};
        rig.Trigger("IDC_SIGN_STD");
        ASSERT_TRUE(rig.View()->InSealPlacement());
        const QRect text = find(dark);
        const QPoint at = rig.View()->rect().center() + QPoint(40, 60);
        rig.DoubleClick(at);
        ASSERT_EQ(rig.Signed().size(), 1u);
        // The report of the seal comes back from the gateway as a push, ahead
        // of the reply to a request sent after it.
        qel::wire::Json heart(cJSON_CreateObject());
        cJSON_AddStringToObject(heart.get(), "req", "ws_Heart");
        ASSERT_TRUE(rig.frame.Gateway().Client().Session().Request(*heart, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(find(dark).topLeft(), text.topLeft()) << "the page did not move";
        const QRect ring = find(red);
        EXPECT_LE((ring.center() - at).manhattanLength(), 3)
            << ring.center().x() << "," << ring.center().y() << " for " << at.x() << "," << at.y();
        if (!c.zoom && !c.rewrite)
            SaveArtefact(rig.window.grab().toImage(), "view-seal-placed.png");
    }
}

// What the client says when something stands between it and the gateway or
// the key, for each thing the person does: saving the seal placed before,
// placing another, verifying a signed document, logging in. Each message
// names the cause: the gateway stopped after the seal was placed (log in
// again, then save), the keys pulled (plug them in), a login with SSL
// against a plain gateway (clear SSL), no login at all (verification works
// without one).
TEST(ViewSigning, EachTroubleIsToldByItsCauseForEachAction)
{
    StandInGateway gateway;
    UKeyTransport transport;
    qel::test::TempDir files;
    const std::string plain = WritePdfFile(files.file("plain.pdf"), qel::test::make_pdf(1));
    const std::string signedPdf = files.file("signed.pdf");
    {
        SigningRig rig(transport, gateway.service->port(), files.path());
        ModalScript pins({TypePin(qel::kit::kKeyPin), TypePin(qel::kit::kKeyPin)});
        rig.Login();
        ASSERT_TRUE(rig.Open(plain));
        rig.Trigger("IDC_SIGN_STD");
        rig.DoubleClick(rig.View()->rect().center());
        rig.files.answers = {QString::fromStdString(signedPdf)};
        ASSERT_TRUE(rig.Document().DoSave({}));
    }
    const QString down = "连接失败，签验网关的网络地址(127.0.0.1)或端口(" + QString::number(gateway.service->port()) +
                         ")可能错误，或签验网关服务没有运行！";
    const QString valid = "签章有效性：有效";
    struct Row {
        const char *what;
        bool logIn, ssl;
        std::function<void(SigningRig &)> trouble;
        QString save, place, verify, login; // what each says; "(disabled)": the command is off
    } rows[] = {
        {"not logged in", false, false, nullptr, "", "(disabled)", valid, ""},
        {"SSL against a plain gateway", false, true, nullptr, "", "(disabled)", valid,
         "签验网关没有启用SSL（加密连接）：请取消勾选“SSL”后重新登录。"},
        {"gateway stopped", true, false,
         [&](SigningRig &rig) {
             gateway.Stop();
             // The connection watch finds it gone once its quiet time passed.
             rig.now = 6000;
             EXPECT_TRUE(QTest::qWaitFor([&] { return rig.window.SealPane()->Count() == 0; }, 10000));
             EXPECT_EQ(rig.prompter.LastText(), "服务器连接中断......\n签验网关恢复后，请点击“我的”重新登录。");
         },
         "UKey未能签名，文件未作改动：与签验网关的连接已中断，请点击“我的”重新登录后再保存......", "(disabled)", valid,
         down},
        {"keys pulled", true, false,
         [&](SigningRig &rig) {
             for (const std::string &key : gateway.keyNames)
                 gateway.store.Pull(key);
             EXPECT_TRUE(QTest::qWaitFor([&] { return rig.window.SealPane()->Count() == 0; }, 10000));
         },
         "UKey未能签名，文件未作改动：未找到UKey，请插入UKey后重试......", "(disabled)", valid, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (!gateway.service)
            gateway.Start();
        SigningRig rig(transport, gateway.service->port(), files.path());
        rig.settings.gatewaySsl = row.ssl;
        const auto said = [&rig](const std::function<void()> &action) {
            const size_t before = rig.prompter.asked.size();
            action();
            QStringList texts;
            for (size_t k = before; k < rig.prompter.asked.size(); ++k)
                texts << rig.prompter.asked[k].text;
            return texts.join("\n--\n");
        };
        if (row.logIn) {
            ModalScript pins({TypePin(qel::kit::kKeyPin), TypePin(qel::kit::kKeyPin)});
            rig.Login();
            ASSERT_EQ(rig.window.SealPane()->Count(), 2);
        }
        const std::string copy = WritePdfFile(files.file("copy.pdf"), ReadFileBytes(plain));
        ASSERT_TRUE(rig.Open(copy));
        if (row.logIn) {
            rig.Trigger("IDC_SIGN_STD");
            rig.DoubleClick(rig.View()->rect().center());
            QTest::mouseClick(rig.View(), Qt::RightButton, {}, QPoint(5, 5));
            ASSERT_EQ(rig.Signed().size(), 1u);
        }
        if (row.trouble)
            row.trouble(rig);

        if (row.logIn) {
            rig.files.answers = {QString::fromStdString(files.file("saved.pdf"))};
            const QString saved = said([&] { EXPECT_FALSE(rig.Document().DoSave({})); });
            EXPECT_TRUE(saved.endsWith(row.save)) << saved.toStdString();
            // The message as the program shows it.
            ModalScript shot({[&](QWidget *box) {
                SaveArtefact(box->grab().toImage(), QString("save-failed-%1.png").arg(&row - rows));
                static_cast<QDialog *>(box)->accept();
            }});
            MessageBoxPrompter().Tell(&rig.window, Prompter::Icon::warning, rig.window.Title(), saved);
            EXPECT_TRUE(rig.Document().IsModified()) << "the seal waits for the next save";
        }
        const QString placed = said([&] {
            if (!rig.Enabled("IDC_SIGN_STD"))
                return;
            rig.Trigger("IDC_SIGN_STD");
            rig.DoubleClick(rig.View()->rect().center() + QPoint(0, 120));
        });
        EXPECT_EQ(rig.Enabled("IDC_SIGN_STD") ? placed : QString("(disabled)"), row.place);

        rig.Document().SetModified(false);
        ASSERT_TRUE(rig.Open(signedPdf));
        ASSERT_EQ(rig.window.SignaturePane()->Slots().size(), 1);
        rig.window.SignaturePane()->SelectSignature(rig.window.SignaturePane()->Slots().first());
        QCoreApplication::processEvents();
        const QString verified = said([&] { rig.Trigger("IDC_SIGN_VERIFY_ALL"); });
        EXPECT_TRUE(verified.startsWith(row.verify)) << verified.toStdString();

        ModalScript pins({TypePin(qel::kit::kKeyPin), TypePin(qel::kit::kKeyPin)});
        const QString login = said([&] { rig.Login(); });
        EXPECT_EQ(login, row.login);
    }
}
