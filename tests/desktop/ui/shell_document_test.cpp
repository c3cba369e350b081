// The window's document through the real viewer on generated documents:
// opening fills the signature table, the pane and the page boxes and is
// reported to the gateway, a failed open says why; saving keeps the marks
// honest, failed saves say so and leave the document modified; closing the
// window asks first.
#include "tests/desktop/DocumentSigning.h"
#include "GatewayClientRig.h"
#include "ViewFixture.h"
#include "desktop/logic/gateway/GatewaySigning.h"
#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_image.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QMenu>
#include <QDir>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using namespace qel::desktop::test;
using qel::test::TempDir;

namespace {

void WriteFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    // Binary mode writes the bytes unchanged; an existing file is truncated.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A two-page PDF signed count times on its first page.
std::string SignedPdf(const TempDir &dir, int count)
{
    // Each call reuses the same three names in dir, so a second call overwrites signed.pdf with
    // new content and returns the same path.
    const std::string in = dir.file("plain.pdf"), out = dir.file("signed.pdf"), picture = dir.file("seal.png");
    WriteFile(in, qel::test::make_pdf(2));
    qel::test::write_png(picture, 60, 60, {200, 20, 20});
    qel::test::FakeSigner signer;
    signer_params params = signer.params();
    core_session *session = dllVelinMInit();
    EXPECT_EQ(dllVelinMOpen(session, in.c_str()), 0);
    for (int k = 0; k < count; ++k) {
        // Stamps 100 wide, 150 apart, so they never overlap: k=0 covers x 60..160, k=1 210..310,
        // k=2 360..460, all at y 600..700.
        const float x = 60.0f + 150.0f * static_cast<float>(k);
        const std::string name = "seal" + std::to_string(k + 1);
        EXPECT_EQ(dllVelinMSignDo(session, "SM2SM3-QEL", &params, nullptr, 1, {x, 600, x + 100, 700}, name.c_str(),
                                  picture.c_str()),
                  0);
    }
    // Signing expects 0 but saving expects 1 as its success value.
    EXPECT_EQ(dllVelinMSave(session, out.c_str()), 1);
    dllVelinMExit(&session);
    return out;
}

// A PDF whose cross-reference offset is wrong: the viewer reads it only by
// repairing it, and will not save it.
std::string RepairedPdf(const TempDir &dir)
{
    std::vector<unsigned char> pdf = qel::test::make_pdf(1);
    const std::string text(pdf.begin(), pdf.end());
    // The last startxref is the one a reader follows; the first digit after it is swapped between
    // '1' and '2' so the offset always changes, e.g. "456" becomes "156" and "123" becomes "223".
    const size_t at = text.rfind("startxref");
    EXPECT_NE(at, std::string::npos);
    const size_t digit = text.find_first_of("0123456789", at);
    pdf[digit] = pdf[digit] == '1' ? '2' : '1';
    const std::string path = dir.file("repaired.pdf");
    WriteFile(path, pdf);
    return path;
}

// The client's window, logged in to a scripted gateway without keys.
struct Client : GatewayClientRig {
    Client()
    {
        // An empty key list: the login finds no seals and says so, which is why the prompts are
        // cleared afterwards.
        keyList = KeyList({});
        Login();
        prompter.asked.clear(); // "no seals"
    }
    // Reads column 0 of the root's direct children only, i.e. one entry per signature.
    QStringList PaneEntries() const
    {
        QStringList entries;
        QTreeWidgetItem *root = window.SignaturePane()->Root();
        for (int k = 0; k < root->childCount(); ++k)
            entries << root->child(k)->text(0);
        return entries;
    }
};

} // namespace

TEST(ShellDocument, OpeningFillsTheTableThePaneAndThePagesAndIsReported)
{
    Client client;
    const std::string path = SignedPdf(client.dir, 3);
    client.files.open = QString::fromStdString(path);
    client.window.Commands().Trigger(ID_FILE_OPEN);
    ASSERT_TRUE(client.Document().IsOpen());
    EXPECT_EQ(client.Document().Path(), QString::fromStdString(path));

    SignatureTable &table = client.Document().Signatures();
    // Both the count taken at open and the current count must be 3 before anything is placed.
    EXPECT_EQ(table.CountAtOpen(), 3);
    EXPECT_EQ(table.SignatureCount(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(table.HasSignature(&table.At(k)));
        // Signatures read from the file are not marked as still to be saved.
        EXPECT_EQ(GetSlotWord(table.At(k), SlotWord::notYetSaved), 0);
    }
    // The slot after the last signature exists but holds no signature.
    EXPECT_FALSE(table.HasSignature(&table.At(3)));
    EXPECT_EQ(client.PaneEntries(), (QStringList{"签章：1", "签章：2", "签章：3"}));
    EXPECT_EQ(client.window.SignaturePane()->Slots().first(), &table.At(0));
    EXPECT_EQ(client.window.PageCount(), 2);
    // Shown and exposed before the grab, with a short wait so the pages are painted into the
    // artefact image.
    client.window.resize(1280, 800);
    client.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&client.window));
    QTest::qWait(50);
    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(client.window.grab().save(folder + "/client-document.png"));

    // Exactly one broadcast: the open, titled "OpenDocument", carrying the page count of 2.
    const auto reports = client.service.RequestsOf("ws_MsgBroadcast");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(qel::wire::get_text(reports[0].get(), "title"), "OpenDocument");
    const cJSON *body = cJSON_GetObjectItemCaseSensitive(reports[0].get(), "body");
    EXPECT_EQ(qel::wire::get_int(body, "pageCnt"), 2);

    // Another document replaces it: the table and the pane start again.
    ASSERT_TRUE(client.Document().Open(QString::fromStdString(SignedPdf(client.dir, 1))));
    // The same table reference is reused: the second open resets its count and empties slot 1.
    EXPECT_EQ(client.PaneEntries(), QStringList{"签章：1"});
    EXPECT_EQ(table.CountAtOpen(), 1);
    EXPECT_FALSE(table.HasSignature(&table.At(1)));
}

// A package that other ZIP readers would read otherwise is refused, and the
// message says so.
TEST(ShellDocument, WhatCannotBeOpenedIsToldAndLeavesNoDocument)
{
    Client client;
    // A file with the right extension but text content, which the viewer cannot read.
    std::ofstream(client.dir.file("empty.pdf")) << "not a document";
    qel::test::ZipImage twoWays = qel::test::zip_image(qel::test::zip_entries(qel::test::OfdFixture::a4(1).zip()));
    // The comment carries another end-of-central-directory record (its 4-byte signature plus 18
    // zero bytes, 22 bytes in all), so readers that search for the record from the end can find a
    // different directory than the real one.
    twoWays.comment = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    qel::test::write_file(client.dir.file("two-ways.ofd"), twoWays.bytes());
    const QString refused =
        "该OFD文件的压缩包可被不同软件读出不同的内容，可能已被篡改，为安全起见拒绝打开。请向文件提供方重新索取。";
    const struct {
        std::string path;
        QString why; // after the path
    } cases[] = {
        {client.dir.file("missing.pdf"), ""},
        {client.dir.file("empty.pdf"), ""},
        {client.dir.file("two-ways.ofd"), "\n" + refused},
    };
    // Each failure must give exactly one message naming the path, leave no document open and reset
    // the progress position to -1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        client.prompter.asked.clear();
        EXPECT_FALSE(client.Document().Open(QString::fromStdString(c.path)));
        EXPECT_FALSE(client.Document().IsOpen());
        ASSERT_EQ(client.prompter.asked.size(), 1u);
        EXPECT_EQ(client.prompter.LastText(),
                  QString("无法打开文档！\n(%1)").arg(QString::fromStdString(c.path)) + c.why);
        EXPECT_EQ(client.window.ProgressPosition(), -1);
    }
    // Failed opens are never reported to the gateway.
    EXPECT_TRUE(client.service.RequestsOf("ws_MsgBroadcast").empty());

    // The refusal as the program shows it.
    ModalScript shot({[](QWidget *box) {
        SaveArtefact(box->grab().toImage(), "open-refused-two-ways.png");
        static_cast<QDialog *>(box)->accept();
    }});
    // Shows the last refusal through the real message box so the script can grab it before
    // accepting.
    MessageBoxPrompter().Tell(&client.window, Prompter::Icon::warning, client.prompter.asked.back().caption,
                              client.prompter.LastText());
}

TEST(ShellDocument, OpenedDocumentsHeadTheRecentFileListAndOpenFromIt)
{
    Client client;
    // The '&' in the name checks escaping: Qt menus take '&' as a mnemonic marker, so it must
    // appear as "&&".
    const std::string a = client.dir.file("a.pdf"), b = client.dir.file("b & c.pdf");
    WriteFile(a, qel::test::make_pdf(1));
    WriteFile(b, qel::test::make_pdf(2));
    ASSERT_TRUE(client.Document().Open(QString::fromStdString(a)));
    ASSERT_TRUE(client.Document().Open(QString::fromStdString(b)));
    QMenu *menu = client.window.RibbonBar()->RecentFilesMenu();
    ASSERT_NE(menu, nullptr);
    const auto entries = [&] {
        QStringList texts;
        for (const QAction *entry : menu->actions())
            texts << entry->text();
        // Only the first two actions are compared; the menu may hold other entries after the
        // recent files.
        return texts.mid(0, 2);
    };
    // Most recent first, numbered "&1 " and "&2 ".
    EXPECT_EQ(entries(),
              (QStringList{"&1 " + QString::fromStdString(b).replace("&", "&&"), "&2 " + QString::fromStdString(a)}));

    // Choosing an entry opens its document, which then heads the list.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(client.Document().Path(), QString::fromStdString(a));
    EXPECT_EQ(client.window.PageCount(), 1);
    // The settings store the plain path, unescaped, and are written on opening rather than on
    // exit.
    EXPECT_EQ(RecentFiles(SettingsKey(client.identity.frameworkKey)).Paths().front(), a) << "kept at once";

    // A document that no longer opens is told and leaves the list.
    std::filesystem::remove(b);
    client.prompter.asked.clear();
    // After a moved to the head, entry 1 is now b, which no longer exists.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(client.prompter.asked.size(), 1u);
    for (const QAction *entry : menu->actions())
        EXPECT_FALSE(entry->text().contains("b && c.pdf")) << entry->text().toStdString();
}

TEST(ShellDocument, ASaveMarksEverythingSavedAndSetsTheTimesToNow)
{
    Client client;
    ASSERT_TRUE(client.Document().Open(QString::fromStdString(SignedPdf(client.dir, 1))));
    // A new slot plus the modified and unsaved flags stand for a seal placed but not saved.
    sign_info *placed = client.Document().Signatures().AllocSignature();
    ASSERT_TRUE(placed);
    client.Document().SetModified(true);
    client.Document().SetUnsavedSignature();

    const std::string target = client.dir.file("saved.pdf");
    client.files.save = QString::fromStdString(target);
    // One second of slack because st_mtime and st_atime hold whole seconds.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    // Mirrors the idle refresh that runs before a user can pick the command.
    client.window.Commands().Refresh();                // as the idle refresh does
    client.window.Commands().Trigger(ID_FILE_SAVE_AS); // save as
    EXPECT_TRUE(client.prompter.asked.empty());
    EXPECT_EQ(client.Document().Path(), QString::fromStdString(target));
    EXPECT_FALSE(client.Document().IsModified());
    EXPECT_FALSE(client.Document().HasUnsavedSignature());
    EXPECT_EQ(GetSlotWord(*placed, SlotWord::notYetSaved), 0);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_GE(std::chrono::system_clock::from_time_t(info.st_mtime), before);
    EXPECT_GE(std::chrono::system_clock::from_time_t(info.st_atime), before);
}

TEST(ShellDocument, AFailedSaveIsToldAndTheDocumentStaysModified)
{
    Client client;
    // A directory named like a PDF gives a save target that cannot be written as a file.
    std::filesystem::create_directory(client.dir.path() / "folder.pdf");
    const std::string signedPdf = SignedPdf(client.dir, 1);
    const std::string copy = client.dir.file("copy.pdf"), link = client.dir.file("link.pdf");
    std::filesystem::copy_file(signedPdf, copy);
    // The link points at the copy, so saving through it would change the copy.
    std::filesystem::create_symlink(copy, link);
    struct Case {
        const char *what;
        std::string document, target, caption, text;
        // Runs after the open and before the save; only the "changed by another program" case
        // rewrites the file in between.
        std::function<void()> meanwhile = [] {};
    } cases[] = {
        {"target not writable", signedPdf, client.dir.file("folder.pdf"), "电子签章客户端",
         "文档被占用，请关闭后再执行保存操作！\n(" + client.dir.file("folder.pdf") + ")"},
        {"the viewer cannot save", RepairedPdf(client.dir), client.dir.file("out.pdf"), "电子签章客户端错误消息",
         "保存文件(" + client.dir.file("out.pdf") + ")失败!\n文档已损坏，无法按打开时的样子保存。文件未作改动。"},
        {"changed by another program", copy, copy, "电子签章客户端错误消息",
         "保存文件(" + copy + ")失败!\n文件在打开后已被其他程序修改，请重新打开文件。文件未作改动。",
         [&] { WriteFile(copy, qel::test::make_pdf(1)); }},
        {"a link", signedPdf, link, "电子签章客户端错误消息",
         "保存文件(" + link + ")失败!\n不能通过链接保存，请保存到文件本身。文件未作改动。"},
    };
    // Each case opens its document afresh and places a slot, so every failure is checked against a
    // modified document with an unsaved signature.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(client.Document().Open(QString::fromStdString(c.document)));
        sign_info *placed = client.Document().Signatures().AllocSignature();
        client.Document().SetModified(true);
        client.prompter.asked.clear();
        c.meanwhile();
        EXPECT_FALSE(client.Document().DoSave(QString::fromStdString(c.target)));
        ASSERT_EQ(client.prompter.asked.size(), 1u);
        EXPECT_EQ(client.prompter.asked[0].icon, Prompter::Icon::warning);
        // The first case uses the plain caption, the others the error caption.
        EXPECT_EQ(client.prompter.asked[0].caption.toStdString(), c.caption);
        EXPECT_EQ(client.prompter.LastText().toStdString(), c.text);
        EXPECT_TRUE(client.Document().IsModified());
        EXPECT_EQ(GetSlotWord(*placed, SlotWord::notYetSaved), 1);
        EXPECT_EQ(client.Document().Path(), QString::fromStdString(c.document));
    }
    // The viewer that cannot save must not even create its target.
    EXPECT_FALSE(std::filesystem::exists(client.dir.file("out.pdf")));

    // The last message as the program shows it.
    ModalScript shot({[](QWidget *box) {
        SaveArtefact(box->grab().toImage(), "save-failed-changed-file.png");
        static_cast<QDialog *>(box)->accept();
    }});
    // cases[2] is the "changed by another program" text.
    MessageBoxPrompter().Tell(&client.window, Prompter::Icon::warning, client.prompter.asked.back().caption,
                              QString::fromStdString(cases[2].text));
}

TEST(ShellDocument, ClosingTheWindowAsksToSaveAModifiedDocumentFirst)
{
    Client client;
    const std::string path = SignedPdf(client.dir, 1);
    ASSERT_TRUE(client.Document().Open(QString::fromStdString(path)));
    client.Document().SetModified(true);
    client.window.show();

    // Cancel keeps everything; a save that fails keeps the window too.
    client.prompter.answers = {Prompter::Answer::cancel};
    // Cancel refuses the close: close() returns false after one yes/no/cancel question naming the
    // path.
    EXPECT_FALSE(client.window.close());
    ASSERT_EQ(client.prompter.asked.size(), 1u);
    EXPECT_EQ(client.prompter.asked[0].icon, Prompter::Icon::question);
    EXPECT_EQ(client.prompter.asked[0].buttons, Prompter::Buttons::yesNoCancel);
    EXPECT_EQ(client.prompter.LastText(), QString("是否保存对%1的更改？").arg(QString::fromStdString(path)));
    // The file is replaced by a directory of the same name, so the save that "yes" starts must
    // fail.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // no longer a file that can be written
    client.prompter.answers = {Prompter::Answer::yes};
    // A failed save also keeps the window: the gateway stays connected and no "CloseClient" is
    // sent.
    EXPECT_FALSE(client.window.close());
    EXPECT_TRUE(client.frame.Gateway().Client().Session().Connected());
    EXPECT_TRUE(client.service.RequestsOf("ws_MsgBroadcast").size() == 1u); // "OpenDocument" only

    // No: the window closes, "CloseClient" goes out and the connection too.
    client.prompter.answers = {Prompter::Answer::no};
    // "No" closes without saving; the second broadcast is "CloseClient" and the session
    // disconnects.
    EXPECT_TRUE(client.window.close());
    const auto reports = client.service.RequestsOf("ws_MsgBroadcast");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(qel::wire::get_text(reports[1].get(), "title"), "CloseClient");
    EXPECT_FALSE(client.frame.Gateway().Client().Session().Connected());
}

// An OFD signed through the gateway's callbacks under a seal whose picture
// is plain red: opened by the client, its stamp shows that picture.
TEST(ShellDocument, AStoredOfdSealIsDrawnFromItsPicture)
{
    Client client;
    qel::kit::SealWorld world;
    qel::kit::SealSpec seal = world.DefaultSealSpec();
    // A plain red 60 by 60 picture, PNG-encoded into the seal so the rendered stamp can be checked
    // by colour.
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(QColor(220, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    seal.pictureData.assign(png.begin(), png.end());
    ScriptKitSigning(client.service, world, world.Seal(seal));
    SealList seals;
    seals.InsertFront(SignerSeal(world, "K1"));
    GatewaySigner signer{client.frame.Gateway().Client().Session(), seals};
    // Two documents must come out; out.ofd in dir is the one opened below.
    ASSERT_EQ(SignPdfAndOfd(client.dir, GatewaySignerParams(signer, "K1", "1234")).size(), 2u);

    ASSERT_TRUE(client.Document().Open(QString::fromStdString(client.dir.file("out.ofd"))));
    EXPECT_EQ(client.PaneEntries(), QStringList{"签章：1"});
    viewer_session *viewer = client.Document().Viewer();
    // Packs 600 into the upper 16 bits and 800 into the lower, matching the 800 by 600 canvas
    // rendered below.
    VelinDllHandleSize(viewer, 0, 600u << 16 | 800u);
    VelinDllHandleZoomTo(viewer, 72);
    const viewer_window_rect box = VelinDllGetSignRect(viewer, client.Document().Signatures().At(0));
    std::vector<unsigned char> pixels(800 * 600 * 4);
    viewer_canvas canvas{pixels.data(), 800, 600, 800 * 4};
    ASSERT_EQ(VelinDllRender(viewer, &canvas, 0), 0);
    // The pixel at the centre of the signature box, 4 bytes per pixel and 800 pixels per row: a
    // box from (100,100) to (200,180) gives centre (150,140) and offset (140*800+150)*4 = 448600.
    // Byte 2 is taken as red, bytes 1 and 0 as green and blue.
    const unsigned char *centre = &pixels[(((box.y0 + box.y1) / 2) * 800 + (box.x0 + box.x1) / 2) * 4];
    EXPECT_GT(centre[2], 180) << "red";
    EXPECT_LT(centre[1], 60);
    EXPECT_LT(centre[0], 60);
}
