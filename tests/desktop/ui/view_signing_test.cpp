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
const QString kSigningFailed = "签章失败，文档中未能生成签章！\n服务器连接中断......";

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
        SCOPED_TRACE(std::string(FieldText(slot.name)));
        ASSERT_TRUE(HasCheckResult(slot));
        EXPECT_EQ(slot.verify.digest_result, 0);
        EXPECT_EQ(slot.verify.cert_result, 0);
    }
    // Later seals on its page count as changes of an earlier signature's page;
    // the last one has none.
    EXPECT_FALSE(NeedsProblemMark(rig.Table().At(4).verify));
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
        // The report of the seal comes back from the gateway as a push.
        QTest::qWait(300);
        EXPECT_EQ(find(dark).topLeft(), text.topLeft()) << "the page did not move";
        const QRect ring = find(red);
        EXPECT_LE((ring.center() - at).manhattanLength(), 3)
            << ring.center().x() << "," << ring.center().y() << " for " << at.x() << "," << at.y();
        if (!c.zoom && !c.rewrite)
            SaveArtefact(rig.window.grab().toImage(), "view-seal-placed.png");
    }
}
