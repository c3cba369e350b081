// Signing from the seal tool's window on a software key, offscreen: a PDF
// and an OFD document signed through the view, saved, opened again and
// shown with the verified icons; the OFD seal drawn by the seal library's
// picture of the stored signature; closing with unsaved changes; the
// certificate dialog over the seal library's records.
#include "SealToolRig.h"
#include "tests/desktop/ui/FourVerdicts.h"

#include "desktop/ui/dialogs/CertDialog.h"
#include "desktop/logic/signatures/SignatureCheck.h"
#include "desktop/logic/text/SignDate.h"
#include "standins/cartouche/Cartouche.h"
#include "seal/cert/TrustFolder.h"
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using namespace qel::desktop::test;

namespace {

// The window with the seal of one plugged key unlocked: a 30 mm seal.
struct SigningTool {
    SigningTool()
    {
        device = tool.Provision("K0001", "合同专用章", {}, 720);
        ModalScript pins({TypePins({qel::kit::kKeyPin})});
        tool.window.Commands().Trigger(ID_VIEW_ESEAL);
        tool.Drain();
        EXPECT_EQ(tool.Listed(), QStringList{"合同专用章"});
        tool.window.resize(1100, 850);
        tool.window.show();
        (void)QTest::qWaitForWindowExposed(&tool.window);
    }
    ~SigningTool() { tool.frame.Document().Close(); }

    // A generated PDF of the pages in the tool's folder; its path.
    std::string WritePdf(const std::string &name, int pages)
    {
        const qel::test::Bytes pdf = qel::test::make_pdf(pages);
        const std::string path = tool.dir.file(name);
        qel::test::write_file(path, std::string(pdf.begin(), pdf.end()));
        return path;
    }

    void Trigger(const char *command)
    {
        tool.window.Commands().Refresh();
        tool.window.Commands().Action(command)->trigger();
        QCoreApplication::processEvents();
    }
    bool Open(const std::string &path)
    {
        const bool opened = tool.frame.Document().Open(QString::fromStdString(path));
        if (opened)
            Trigger("IDC_VIEW_ZOOM_ONE_PAGE");
        QCoreApplication::processEvents();
        return opened;
    }
    // One seal placed in the middle of the page shown.
    void PlaceSeal()
    {
        Trigger("IDC_SIGN_STD");
        ASSERT_TRUE(tool.frame.View().InSealPlacement());
        QTest::mouseDClick(&tool.frame.View(), Qt::LeftButton, {}, tool.frame.View().rect().center());
        QTest::mouseClick(&tool.frame.View(), Qt::RightButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
    }
    // The in-use slots of the document's table.
    std::vector<const sign_info *> Signed()
    {
        std::vector<const sign_info *> used;
        SignatureTable &table = tool.frame.Document().Signatures();
        for (int k = 0; k < SignatureTable::kSlots; ++k)
            if (GetSlotWord(table.At(k), SlotWord::inUse))
                used.push_back(&table.At(k));
        return used;
    }

    SealTool tool;
    std::string device; // of the key K0001, for plugging and pulling
};

// The pixels of the box in the seal's red.
int RedPixelsIn(const QImage &shot, const QRect &box)
{
    int red = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            red += pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90;
        }
    return red;
}

TEST(SealToolSigning, PdfAndOfdAreSignedSavedReopenedAndShownVerified)
{
    SigningTool w;
    const struct {
        const char *what;
        std::string file;
    } documents[] = {{"PDF", "doc.pdf"}, {"OFD", "doc.ofd"}};
    {
        w.WritePdf("doc.pdf", 2);
        qel::test::OfdFixture::a4(2).write(w.tool.dir.file("doc.ofd"));
    }
    for (const auto &document : documents) {
        SCOPED_TRACE(document.what);
        ASSERT_TRUE(w.Open(w.tool.dir.file(document.file)));
        w.PlaceSeal();
        ASSERT_EQ(w.Signed().size(), 1u) << w.tool.prompter.LastText().toStdString();
        EXPECT_TRUE(w.tool.frame.Document().IsModified());

        const std::string saved = w.tool.dir.file(std::string("signed-") + document.file);
        w.tool.files.answers = {QString::fromStdString(saved)};
        ASSERT_TRUE(w.tool.frame.Document().DoSave({}));
        EXPECT_FALSE(w.tool.frame.Document().HasUnsavedSignature());

        // Opened again: the page shown has its signature checked.
        ASSERT_TRUE(w.Open(saved));
        const std::vector<const sign_info *> used = w.Signed();
        ASSERT_EQ(used.size(), 1u);
        const sign_info &slot = *used[0];
        ASSERT_TRUE(QTest::qWaitFor([&] { return HasCheckResult(slot); }, 5000));
        EXPECT_EQ(slot.verify.digest_result, 0);
        EXPECT_EQ(slot.verify.cert_result, 0);
        EXPECT_EQ(MarkOf(slot.verify), SignatureMark::good);
        EXPECT_TRUE(w.tool.prompter.asked.empty()) << w.tool.prompter.LastText().toStdString();

        // The good icon in the signature tree and the good mark on the page.
        EXPECT_EQ(w.tool.window.SignaturePane()->SignatureIcon(&slot), SignatureListPane::goodIcon);

        const QImage shot = w.tool.frame.View().grab().toImage();
        const QRect box = SignatureWindowBox(w.tool.frame.Document().Viewer(), slot);
        ASSERT_FALSE(box.isEmpty());
        const QImage mark = SignatureListPane::MarkIcon(SignatureMark::good).pixmap(24, 24).toImage();
        bool marked = false;
        for (int y = 0; y < mark.height() && !marked; ++y)
            for (int x = 0; x < mark.width() && !marked; ++x)
                marked = mark.pixelColor(x, y).alpha() == 255 &&
                         shot.pixelColor(box.topLeft() + QPoint(x, y)) == mark.pixelColor(x, y);
        EXPECT_TRUE(marked);
        // The seal's red ring shows in its box: for the OFD document the
        // viewer draws the picture the seal library reads out of the stored
        // signature.
        EXPECT_GT(RedPixelsIn(shot, box), box.width() * box.height() / 50);
        SaveArtefact(w.tool.window.grab().toImage(), QString("seal-tool-signed-%1.png").arg(document.what));
    }
}

// While a seal is being placed the status bar says how to place it and how
// to stop; it says nothing once placement ends.
TEST(SealToolSigning, TheStatusBarSaysHowToPlaceTheSeal)
{
    SigningTool w;
    ASSERT_TRUE(w.Open(w.WritePdf("doc.pdf", 2)));
    QLabel *hint = w.tool.window.HintPane();
    EXPECT_FALSE(hint->isVisible());

    w.Trigger("IDC_SIGN_STD");
    ASSERT_TRUE(w.tool.frame.View().InSealPlacement());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "盖章：在页面上双击放置印章，单击右键结束盖章");
    w.tool.frame.View().SetCrossPagePlacement(true);
    EXPECT_EQ(hint->text(), "骑缝章：在页面的左右边缘双击放置骑缝章，单击右键结束盖章");
    w.tool.frame.View().SetCrossPagePlacement(false);
    QTest::qWait(50);
    SaveArtefact(w.tool.window.grab().toImage(), "seal-tool-placement-hint.png");

    QTest::mouseClick(&w.tool.frame.View(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w.tool.frame.View().InSealPlacement());
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(w.Signed().empty());
}

// A seal is placed at the size its seal states; one that states none is
// taken as a 600-dpi picture.
TEST(SealToolSigning, TheSealIsPlacedAtItsOwnSize)
{
    SigningTool w; // K0001: 720 pixels, 30 mm
    // K0002: the demo seal of the kit, 240 pixels that state 40 mm; its
    // picture states the resolution of that size for readers of the picture
    // alone (the demo page).
    const qel::kit::SealSpec demo = qel::kit::WithSealPicture(w.tool.keys.world.DefaultSealSpec());
    int pixels = 0, height = 0, resolution = 0;
    ASSERT_EQ(dllVelinMGetSealImageInfo(demo.pictureData.data(), static_cast<int>(demo.pictureData.size()), &pixels,
                                        &height, &resolution),
              0);
    EXPECT_NEAR(pixels * 25.4 / resolution, 40, 0.5);
    // K0003: a seal that states no size.
    qel::kit::SealSpec unsized = demo;
    unsized.width = unsized.height = {0};
    for (const auto &[serial, spec] : {std::pair{"K0002", demo}, std::pair{"K0003", unsized}}) {
        qel::kit::KeySetup setup;
        setup.seal = w.tool.keys.world.Seal(spec);
        w.tool.Provision(serial, serial, setup);
    }
    ModalScript pins({TypePins({qel::kit::kKeyPin}), TypePins({qel::kit::kKeyPin})});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            w.tool.Client().Tick();
            return w.tool.Listed().size() == 3;
        },
        10000));
    ASSERT_TRUE(w.Open(w.WritePdf("sizes.pdf", 1)));
    // At 100 % a pixel is three quarters of a point: the box's whole pixels
    // stay within 2 points of the seal's size.
    w.Trigger("IDC_VIEW_ZOOM_100");

    const struct {
        const char *serial;
        double points;
    } cases[] = {{"K0001", 30 * 72 / 25.4}, {"K0002", 40 * 72 / 25.4}, {"K0003", 240 * 72 / 600.0}};
    SealListPane *pane = w.tool.window.SealPane();
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        for (int k = 0; k < pane->Count(); ++k)
            if (std::string_view(pane->SealAt(k)->info.sn) == c.serial)
                pane->List()->setCurrentRow(k);
        w.Trigger("IDC_SIGN_STD");
        ASSERT_TRUE(w.tool.frame.View().InSealPlacement());
        QTest::mouseDClick(&w.tool.frame.View(), Qt::LeftButton, {},
                           w.tool.frame.View().rect().center() + QPoint(0, 150 * row++ - 150));
        QTest::mouseClick(&w.tool.frame.View(), Qt::RightButton, {}, QPoint(5, 5));
        const std::vector<const sign_info *> signed_ = w.Signed();
        ASSERT_EQ(signed_.size(), static_cast<size_t>(row)) << w.tool.prompter.LastText().toStdString();
        const velinm_rect &box = signed_.back()->rect;
        EXPECT_NEAR(box.x1 - box.x0, c.points, 2.0);
        EXPECT_NEAR(box.y1 - box.y0, c.points, 2.0);
    }
}

TEST(SealToolSigning, ClosingWithUnsavedChangesOffersToSaveThem)
{
    SigningTool w;
    const std::string path = w.WritePdf("close.pdf", 1);
    ASSERT_TRUE(w.Open(path));
    w.PlaceSeal();
    ASSERT_EQ(w.Signed().size(), 1u);

    w.tool.prompter.answers = {Prompter::Answer::cancel};
    EXPECT_FALSE(w.tool.window.close());
    ASSERT_EQ(w.tool.prompter.asked.size(), 1u) << "one question, not the plain one after it";
    EXPECT_EQ(w.tool.prompter.asked[0].buttons, Prompter::Buttons::yesNoCancel);
    EXPECT_EQ(w.tool.prompter.LastText(),
              "退出盖印通前，是否保存对\"" + QString::fromStdString(path) + "\"文档的更改？");
    EXPECT_TRUE(w.tool.keys.session.IsOpen());

    w.tool.prompter.answers = {Prompter::Answer::yes};
    EXPECT_TRUE(w.tool.window.close());
    EXPECT_FALSE(w.tool.keys.session.IsOpen());
    core_session *session = dllVelinMInit();
    ASSERT_EQ(dllVelinMOpen(session, path.c_str()), 0);
    EXPECT_EQ(dllVelinMSignList(session, nullptr), 1) << "saved before the window closed";
    dllVelinMExit(&session);
}

// The PDF signature is made while the document is saved: with the key out,
// a save in place fails, says why and leaves the file and the document as
// they were, however often; with the key back (its seal opened with the PIN
// it asks for) the same save signs, as the message advises, and the file is
// whole.
TEST(SealToolSigning, AnInPlaceSaveWithoutTheKeyLeavesTheFileAndTheNextOneSigns)
{
    SigningTool w;
    const std::string path = w.WritePdf("contract.pdf", 1);
    const std::string original = qel::test::read_file(path);
    ASSERT_TRUE(w.Open(path));
    w.PlaceSeal();
    ASSERT_EQ(w.Signed().size(), 1u);
    w.tool.Pull(w.device);

    for (int attempt = 0; attempt < 2; ++attempt) {
        w.tool.prompter.asked.clear();
        w.Trigger("ID_FILE_SAVE");
        ASSERT_EQ(w.tool.prompter.asked.size(), 1u);
        EXPECT_EQ(w.tool.prompter.LastText().toStdString(),
                  "保存文件(" + path + ")失败!\nUKey未能签名，文件未作改动：未找到UKey，请插入UKey后重试......");
        EXPECT_EQ(qel::test::read_file(path), original);
        EXPECT_TRUE(w.tool.frame.Document().HasUnsavedSignature());
        EXPECT_TRUE(w.tool.frame.Document().IsModified());
    }
    SaveArtefact(w.tool.window.grab().toImage(), "seal-tool-save-without-key.png");

    {
        // Plugged in again, the seal asks for its PIN.
        ModalScript pins({TypePins({qel::kit::kKeyPin})});
        w.tool.Plug(w.device);
    }
    w.tool.prompter.asked.clear();
    w.Trigger("ID_FILE_SAVE");
    EXPECT_TRUE(w.tool.prompter.asked.empty()) << w.tool.prompter.LastText().toStdString();
    EXPECT_FALSE(w.tool.frame.Document().HasUnsavedSignature());
    EXPECT_EQ(std::system(("qpdf --check '" + path + "' > /dev/null 2>&1").c_str()), 0);
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    EXPECT_EQ(dllVelinMSignList(session, nullptr), 1);
    dllVelinMClose(session);
    dllVelinMExit(&session);
    ASSERT_TRUE(w.Open(path));
    ASSERT_EQ(w.Signed().size(), 1u);
    const sign_info &shown = *w.Signed()[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasCheckResult(shown); }, 5000));
    EXPECT_EQ(shown.verify.digest_result, 0);
    EXPECT_EQ(shown.verify.changed, 0);
    EXPECT_EQ(w.tool.window.SignaturePane()->SignatureIcon(&shown), SignatureListPane::goodIcon);
}

// The certificate dialog of the tool shows the seal library's certificate
// records: of the stored signature (after the library checked it) and of the
// key behind a seal of the pane; placing a seal already marks the document.
TEST(SealToolSigning, TheCertificateDialogShowsTheIssuerAndKeyUsageOfTheRecords)
{
    SigningTool w;
    const std::string path = w.WritePdf("cert.pdf", 1), saved = w.tool.dir.file("cert-signed.pdf");
    ASSERT_TRUE(w.Open(path));
    w.Trigger("IDC_SIGN_STD");
    ASSERT_TRUE(w.tool.frame.View().InSealPlacement());
    EXPECT_TRUE(w.tool.frame.Document().IsModified()) << "before anything is signed";
    QTest::mouseDClick(&w.tool.frame.View(), Qt::LeftButton, {}, w.tool.frame.View().rect().center());
    QTest::mouseClick(&w.tool.frame.View(), Qt::RightButton, {}, QPoint(5, 5));
    w.tool.files.answers = {QString::fromStdString(saved)};
    ASSERT_TRUE(w.tool.frame.Document().DoSave({}));
    ASSERT_TRUE(w.Open(saved));
    ASSERT_EQ(w.Signed().size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasCheckResult(*w.Signed()[0]); }, 5000));

    struct Shown {
        QString holder, issuer, usage, serial, subject;
    };
    const auto show = [&](const char *command) {
        Shown shown;
        ModalScript dialogs({[&](QWidget *dialog) {
            auto *certificate = qobject_cast<CertDialog *>(dialog);
            ASSERT_NE(certificate, nullptr);
            shown = {certificate->Value(0, "持有人"), certificate->Value(0, "颁发者"),
                     certificate->Value(0, "使用方法"), certificate->Value(1, "UKey序列号"),
                     certificate->Value(1, "主题")};
            SaveArtefact(certificate->grab().toImage(), QString("seal-tool-certificate-%1.png").arg(command));
            certificate->reject();
        }});
        w.Trigger(command);
        EXPECT_EQ(dialogs.Left(), 0u) << command;
        return shown;
    };
    w.tool.frame.Signatures().GoToSignature(const_cast<sign_info *>(w.Signed()[0]));
    const Shown signature = show("IDC_SHOW_SIGN_CERT");
    EXPECT_EQ(signature.holder, "合同专用章") << "the seal's name";
    EXPECT_EQ(signature.usage, "签名事务(80)");
    EXPECT_EQ(signature.serial, "") << "a signature's record names no key";
    EXPECT_EQ(signature.issuer, "cn=Beijing SM2 CA,ou=BJCA,o=BJCA,c=CN") << "the kit's CA";
    EXPECT_TRUE(w.tool.prompter.asked.empty()) << w.tool.prompter.LastText().toStdString();

    w.tool.window.SealPane()->List()->setCurrentRow(0);
    const Shown seal = show("ID_SHOW_UKEY_CERT");
    EXPECT_EQ(seal.holder, "合同专用章");
    EXPECT_EQ(seal.issuer, signature.issuer);
    EXPECT_EQ(seal.usage, "签名事务(80)");
    EXPECT_EQ(seal.serial, "K0001");
    EXPECT_EQ(seal.subject, signature.subject);
}

// Whether the icon lies at the corner of the box in the shot: a third of its
// opaque pixels at least (a small icon is drawn scaled, its edges blended).
bool MarkDrawnAt(const QImage &shot, QPoint corner, const QIcon &icon)
{
    const QImage mark = icon.pixmap(24, 24).toImage();
    int opaque = 0, matching = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x)
            if (mark.pixelColor(x, y).alpha() == 255) {
                ++opaque;
                matching += shot.pixelColor(corner + QPoint(x, y)) == mark.pixelColor(x, y);
            }
    return opaque > 0 && matching * 3 >= opaque;
}

// A seal has one time, when the key signed it at the save: the file's /M
// and the seal's own time agree, and the properties show it, not the time
// the seal was placed.
TEST(SealToolSigning, TheSealsTimeIsTheSaves)
{
    SigningTool w;
    ASSERT_TRUE(w.Open(w.WritePdf("time.pdf", 1)));
    w.PlaceSeal();
    const std::time_t placed = std::time(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::time(nullptr) > placed; }, 3000)) << "the save in a later second";
    const std::string saved = w.tool.dir.file("time-signed.pdf");
    w.tool.files.answers = {QString::fromStdString(saved)};
    ASSERT_TRUE(w.tool.frame.Document().DoSave({}));
    ASSERT_TRUE(w.Open(saved));
    ASSERT_EQ(w.Signed().size(), 1u);
    const sign_info &slot = *w.Signed()[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasCheckResult(slot); }, 5000));

    const std::string bytes = qel::test::read_file(saved);
    std::smatch stored;
    ASSERT_TRUE(std::regex_search(bytes, stored, std::regex(R"(/M\s*\(D:(\d{14}Z))")));
    const auto dated = StoredUtcTime(stored[1].str());
    const std::vector<unsigned char> signature =
        ReadSignatureBytes(w.tool.frame.Document().Viewer(), slot.name, nullptr);
    CartoucheSignInfo info{};
    ASSERT_TRUE(GetSigInfoFromSignature(signature.data(), static_cast<int>(signature.size()), &info));
    const auto sealed = StoredUtcTime(info.time);
    ASSERT_TRUE(dated && sealed) << stored[1].str() << " " << info.time;
    EXPECT_GT(*dated, placed) << "dated when placed";
    // The key signs as soon as the file is written with its /M.
    EXPECT_GE(*sealed, *dated);
    EXPECT_LE(*sealed, *dated + 1);
    w.tool.frame.Signatures().GoToSignature(const_cast<sign_info *>(&slot));
    EXPECT_EQ(w.tool.window.PropertiesPane()->Value("时间").toStdString(), FormatSignDate(info.time));
}

// Four verdicts, four marks, on a PDF and an OFD package alike: in the
// signature tree, on the page and in the properties. A seal from an issuer
// the trust roots do not hold, on an intact document, reads as not
// modified.
TEST(SealToolSigning, EachVerdictHasAMarkOfItsOwnOnPdfAndOfd)
{
    SigningTool w;
    const std::string world = w.tool.keys.world.TrustFolder(), strangers = w.tool.dir.file("other-ca");
    std::filesystem::create_directories(strangers);
    qel::test::OfdFixture::a4(1).write(w.tool.dir.file("marks.ofd"));
    for (const char *kind : {"pdf", "ofd"}) {
        SCOPED_TRACE(kind);
        const bool ofd = std::string(kind) == "ofd";
        const std::string path = ofd ? w.tool.dir.file("marks.ofd") : w.WritePdf("marks.pdf", 1);
        const std::string saved = w.tool.dir.file(std::string("marks-signed.") + kind);
        qel::seal::SetTrustFolder(world);
        ASSERT_TRUE(w.Open(path));
        w.PlaceSeal();
        ASSERT_EQ(w.Signed().size(), 1u) << w.tool.prompter.LastText().toStdString();
        w.tool.files.answers = {QString::fromStdString(saved)};
        ASSERT_TRUE(w.tool.frame.Document().DoSave({}));
        w.tool.frame.Document().Close();
        std::set<SignatureListPane::Icon> icons;
        for (const FourVerdictsCase &c : kFourVerdicts) {
            SCOPED_TRACE(c.what);
            const std::string file =
                VerdictDocument(saved, ofd, c.mark, w.tool.dir.file(std::string("verdict.") + kind));
            qel::seal::SetTrustFolder(c.mark == SignatureMark::issuerUnknown ? strangers : world);
            ASSERT_TRUE(w.Open(file));
            ASSERT_EQ(w.Signed().size(), 1u);
            const sign_info &slot = *w.Signed()[0];
            ASSERT_TRUE(QTest::qWaitFor([&] { return HasCheckResult(slot); }, 5000));
            EXPECT_EQ(MarkOf(slot.verify), c.mark);
            const auto icon = w.tool.window.SignaturePane()->SignatureIcon(&slot);
            ASSERT_TRUE(icon);
            EXPECT_EQ(*icon, SignatureListPane::IconOf(c.mark));
            icons.insert(*icon);
            const QImage shot = w.tool.frame.View().grab().toImage();
            EXPECT_TRUE(MarkDrawnAt(shot, SignatureWindowBox(w.tool.frame.Document().Viewer(), slot).topLeft(),
                                    SignatureListPane::MarkIcon(c.mark)));
            w.tool.frame.Signatures().GoToSignature(const_cast<sign_info *>(&slot));
            EXPECT_EQ(w.tool.window.PropertiesPane()->Value("签章有效性"), c.validity);
            if (c.mark == SignatureMark::issuerUnknown) {
                EXPECT_EQ(w.tool.window.PropertiesPane()->Value("文档是否被修改"), "否");
            }
            SaveArtefact(w.tool.window.grab().toImage(),
                         QString("seal-tool-verdict-%1-%2.png").arg(kind).arg(static_cast<int>(c.mark)));
            w.tool.frame.Document().Close();
        }
        EXPECT_EQ(icons.size(), 4u) << "four marks";
    }
    qel::seal::SetTrustFolder(world);
}

// A document certified against any change, and an OFD package that lacks a
// page it declares, take no seal: the tool says why, places nothing and
// leaves the file as it was.
TEST(SealToolSigning, ADocumentThatTakesNoSealIsNotOfferedForSigning)
{
    const qel::test::Bytes certified =
        qel::test::make_pdf(qel::test::PdfSpec{{qel::test::PdfPage{}},
                                               {qel::test::PdfField{.name = "Author", .certify = 1}}});
    const struct {
        const char *name;
        std::string bytes;
        const char *said;
    } cases[] = {
        {"certified.pdf", std::string(certified.begin(), certified.end()), "本文档中已有的签章不允许再加盖印章！"},
        {"incomplete.ofd", qel::test::OfdFixture::a4(2).remove("Doc_0/Pages/Page_1/Content.xml").zip(),
         "本文档缺少显示所需的部件（页面、模板、图片或字体文件），不能加盖印章！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SigningTool w;
        const std::string path = w.tool.dir.file(c.name);
        qel::test::write_file(path, c.bytes);
        ASSERT_TRUE(w.Open(path));
        w.tool.prompter.asked.clear();
        w.Trigger("IDC_SIGN_STD");
        EXPECT_FALSE(w.tool.frame.View().InSealPlacement());
        ASSERT_EQ(w.tool.prompter.asked.size(), 1u);
        EXPECT_EQ(w.tool.prompter.LastText(), c.said);
        w.tool.frame.Document().Close();
        EXPECT_EQ(qel::test::read_file(path), c.bytes);
    }
}

TEST(SealToolSigning, TheStatusBarShowsTheResolution)
{
    SigningTool w;
    ASSERT_TRUE(w.Open(w.WritePdf("dpi.pdf", 1)));
    const int dpi = VelinDllGetCurrentDPI(w.tool.frame.Document().Viewer());
    QLabel *pane = w.tool.window.ResolutionPane();
    EXPECT_EQ(pane->text(), QString("分辨率:%1").arg(dpi));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->isVisible(); }, 5000));
    EXPECT_GE(pane->width(), pane->sizeHint().width()) << "the text is cut";
    SaveArtefact(w.tool.window.grab().toImage(), "seal-tool-resolution.png");
}

TEST(SealToolSigning, TheRewriteCommandAlwaysAsksAndRewrites)
{
    SigningTool w;
    const std::string path = w.WritePdf("plain.pdf", 1), rewritten = w.tool.dir.file("rewritten.pdf");
    ASSERT_TRUE(w.Open(path));
    ASSERT_EQ(VelinDllCanDoSign(w.tool.frame.Document().Viewer()), 1) << "signable already";

    w.tool.prompter.answers = {Prompter::Answer::yes};
    w.tool.files.answers = {QString::fromStdString(rewritten)};
    w.Trigger("IDC_STANDARDIZATION");
    ASSERT_EQ(w.tool.prompter.asked.size(), 1u);
    EXPECT_EQ(w.tool.prompter.LastText(), "请确认对本文档执行标准化处理？");
    EXPECT_TRUE(std::filesystem::exists(rewritten));
    EXPECT_EQ(w.tool.frame.Document().SaveOverride(), QString::fromStdString(rewritten));
}

} // namespace
