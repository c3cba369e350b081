// Checking, choosing and deleting the signatures of the open document, over
// a scripted gateway that signs as the seal test kit's signer (or as a
// forger) and judges digests with the seal library: the PKCS#7 and the seal
// signature roads, the digest with and without Z, the cached result, the
// certificate's trust, a changed byte, deletion, the certificate dialog and
// the marks drawn on the page.
#include "tests/desktop/DocumentSigning.h"
#include "FourVerdicts.h"
#include "tests/desktop/ServiceScripts.h"
#include "GatewayClientRig.h"
#include "SigningRig.h"

#include "desktop/ui/dialogs/CertDialog.h"
#include "desktop/logic/signatures/SignatureCheck.h"
#include "seal/cert/TrustFolder.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <filesystem>
#include <set>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using namespace qel::desktop::test;

namespace {

// Who signs the service's digests: the world's signer with the world's
// default seal unless a seal, a certificate and a key are given; length, when given, is the size every
// signature is brought to (a trailing time stamp fills it up).
struct Signer {
    qel::kit::Bytes seal = {}, certificate = {};
    std::shared_ptr<qel::kit::Sm2Key> key = {};
    size_t length = 0;
};

void ScriptSigner(FakeService &service, const qel::kit::SealWorld &world, Signer signer)
{
    service.handlers["ws_SignOnHash"] = [&world, signer](const cJSON &request) {
        const auto digest = qel::wire::base64_decode(qel::wire::get_text(&request, "hash")).value_or(qel::kit::Bytes{});
        qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
        if (!signer.seal.empty())
            spec.seal = signer.seal;
        if (!signer.certificate.empty())
            spec.signerCertificate = signer.certificate;
        spec.dataHash = qel::kit::Bytes{0};
        spec.dataHash.insert(spec.dataHash.end(), digest.begin(), digest.end());
        const qel::kit::Sm2Key &key = signer.key ? *signer.key : world.signerKey;
        qel::kit::Bytes signature = qel::kit::MakeSignature(spec, key);
        long pad = 0;
        for (int tries = 0; signer.length && signature.size() != signer.length && tries < 20; ++tries) {
            pad = std::max(0L, pad + static_cast<long>(signer.length) - static_cast<long>(signature.size()));
            spec.timeStamp = qel::kit::Bytes(static_cast<size_t>(pad), 0x5A);
            signature = qel::kit::MakeSignature(spec, key);
        }
        qel::wire::Json reply(cJSON_CreateObject());
        cJSON_AddNumberToObject(reply.get(), "code", 1);
        cJSON_AddStringToObject(reply.get(), "signature",
                                qel::wire::base64_encode(signature.data(), signature.size()).c_str());
        cJSON_AddNumberToObject(reply.get(), "signatureLen", static_cast<double>(signature.size()));
        return PrintJson(reply.get());
    };
}

// The verification answers in order (-1: no answer); the seal library
// judges once they run out.
void ScriptVerifyAnswers(FakeService &service, std::vector<int> answers)
{
    auto judge = service.handlers["ws_VerifyOnHash"];
    service.handlers["ws_VerifyOnHash"] = [judge, answers, next = size_t(0)](const cJSON &request) mutable {
        if (next >= answers.size())
            return judge(request);
        const int answer = answers[next++];
        return answer < 0 ? std::string() : R"({"code":1,"verify":)" + std::to_string(answer) + "}";
    };
}

// The world's seal with a seal picture of some kilobytes, as scanned seals
// are: its signatures take the seal signature road.
qel::kit::SealSpec ScannedSealSpec(const qel::kit::SealWorld &world)
{
    qel::kit::SealSpec spec = world.DefaultSealSpec();
    const auto picture = SealPng("测试");
    spec.pictureData.assign(picture.begin(), picture.end());
    return spec;
}

qel::kit::Bytes ScannedSeal(const qel::kit::SealWorld &world)
{
    return world.Seal(ScannedSealSpec(world));
}

// Every value of the property pane is shown whole in its row: wrapped onto
// more lines where the narrow pane needs them, never cut.
void ExpectPropertiesShownWhole(const SignaturePropertiesPane &pane)
{
    QCoreApplication::processEvents();
    const auto *list = pane.findChild<QTreeWidget *>("PropertyList");
    for (QTreeWidgetItem *item : list->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive, 0)) {
        if (item->text(1).isEmpty())
            continue;
        const QRect shown = list->visualRect(list->indexFromItem(item, 1));
        const QRect needed =
            list->fontMetrics().boundingRect(QRect(0, 0, shown.width() - 8, 10000), Qt::TextWordWrap, item->text(1));
        EXPECT_LE(needed.height(), shown.height()) << item->text(1).toStdString();
        EXPECT_LE(needed.width(), shown.width()) << item->text(1).toStdString();
    }
}

// The window over the scripted gateway with the world's signer as its one
// seal ("K1").
struct KitWindow {
    KitWindow() : rig(service, 4464, dir.path())
    {
        ScriptGateway(service, &keyList, [](const std::string &) { return ScriptedSeal{"", {}}; });
        ScriptKitSigning(service, world);
        ScriptSigner(service, world, {ScannedSeal(world)});
        rig.Login();
        auto seal = SignerSeal(world, "K1");
        seal->displayName = "测试专用章";
        seal->picture = SealPng("测试");
        rig.frame.Gateway().Client().AddSeal(seal);
        rig.prompter.asked.clear();
    }

    // A new PDF with a seal signed on its first page through the view,
    // saved and opened again (its first page's signatures checked).
    std::string SignedPdf(const std::string &name, int pages = 2, const char *text = "Hello")
    {
        std::vector<qel::test::PdfPage> list(static_cast<size_t>(pages));
        list[0].text = text;
        return Signed(WritePdfFile(dir.file("plain-" + name), qel::test::make_pdf(list)), name);
    }
    // The same of a one-page OFD package.
    std::string SignedOfd(const std::string &name)
    {
        qel::test::OfdFixture::a4(1).write(dir.file("plain-" + name));
        return Signed(dir.file("plain-" + name), name);
    }
    std::string Signed(const std::string &plain, const std::string &name)
    {
        const std::string saved = dir.file(name);
        EXPECT_TRUE(rig.Open(plain));
        rig.Trigger("IDC_SIGN_STD");
        rig.DoubleClick(rig.View()->rect().center());
        QTest::mouseClick(rig.View(), Qt::RightButton, {}, QPoint(5, 5));
        EXPECT_EQ(rig.Signed().size(), 1u);
        EXPECT_TRUE(rig.Document().Save(QString::fromStdString(saved)));
        // The saved signature is checked on the page shown; the counts start
        // after that.
        QCoreApplication::processEvents();
        checksBefore = service.RequestsOf("ws_VerifyOnHash").size();
        rig.Document().Close();
        EXPECT_TRUE(rig.Open(saved));
        return saved;
    }
    // Digests judged by the gateway since the signed document was reopened.
    size_t Checks() { return service.RequestsOf("ws_VerifyOnHash").size() - checksBefore; }
    sign_info &First() { return rig.Table().At(0); }
    QString Validity() { return rig.window.PropertiesPane()->Value("签章有效性"); }

    qel::kit::SealWorld world;
    qel::test::TempDir dir;
    FakeService service;
    std::string keyList = KeyList({});
    SigningRig rig;
    size_t checksBefore = 0;
};

} // namespace

TEST(ViewVerification, ShortSignaturesTakeThePkcs7RoadLongOnesTheSealRoad)
{
    struct Case {
        size_t length;
        size_t checks; // digests the gateway judges
        const char *validity;
    } cases[] = {{2047, 0, "无效"}, {2048, 1, "有效"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        KitWindow w;
        ScriptSigner(w.service, w.world, {{}, {}, nullptr, c.length});
        w.SignedPdf("sized.pdf");
        const std::string name(qel::wire::field_text(w.First().name));
        ASSERT_EQ(ReadSignatureBytes(w.rig.Viewer(), name.c_str(), nullptr).size(), c.length);
        EXPECT_EQ(w.Checks(), c.checks);
        w.rig.frame.Signatures().GoToSignature(&w.First());
        EXPECT_EQ(w.Validity(), c.validity);
    }
}

TEST(ViewVerification, TheDigestWithZComesFirstThenWithoutAndAPassedCheckStands)
{
    KitWindow w;
    // No answer: no result, and the check is made again later.
    w.SignedPdf("z.pdf");
    w.rig.Document().Close();
    w.checksBefore = w.service.RequestsOf("ws_VerifyOnHash").size();
    ScriptVerifyAnswers(w.service, {-1, 0, 1});
    ASSERT_TRUE(w.rig.Open(w.dir.file("z.pdf")));
    EXPECT_EQ(w.Checks(), 1u);
    EXPECT_FALSE(HasCheckResult(w.First()));
    EXPECT_EQ(w.First().verify.changed, 1);

    // Refused with Z, valid without: valid.
    w.rig.GoToPage(1);
    w.rig.GoToPage(0);
    auto checks = w.service.RequestsOf("ws_VerifyOnHash");
    checks.erase(checks.begin(), checks.begin() + static_cast<long>(w.checksBefore));
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_NE(qel::wire::get_text(checks[1].get(), "hash"), qel::wire::get_text(checks[2].get(), "hash"));
    EXPECT_EQ(qel::wire::get_text(checks[0].get(), "hash"), qel::wire::get_text(checks[1].get(), "hash"));
    ASSERT_TRUE(HasCheckResult(w.First()));
    EXPECT_EQ(w.First().verify.digest_result, 0);
    EXPECT_EQ(w.First().verify.cert_result, 0);

    // The passed check stands: turning pages and the command ask no more.
    w.rig.GoToPage(1);
    w.rig.GoToPage(0);
    w.rig.frame.Signatures().GoToSignature(&w.First());
    w.rig.Trigger("IDC_SIGN_VERIFY");
    EXPECT_EQ(w.Checks(), 3u);
    EXPECT_EQ(w.Validity(), "有效");
}

TEST(ViewVerification, AForgedSignatureWithASelfSignedCertificateIsNotValid)
{
    KitWindow w;
    auto forger = std::make_shared<qel::kit::Sm2Key>();
    qel::kit::Sm2Key makerKey;
    qel::kit::CertSpec self;
    self.issuer = self.subject;
    const qel::kit::Bytes certificate = qel::kit::MakeCertificate(self, *forger, *forger);
    qel::kit::CertSpec maker;
    maker.subject = {{"C", "CN", qel::kit::tag::Printable}, {"O", "Forged Maker"}, {"CN", "Maker"}};
    maker.issuer = maker.subject;
    qel::kit::SealSpec seal = ScannedSealSpec(w.world);
    seal.certList = {certificate};
    const qel::kit::Bytes forgedSeal =
        qel::kit::MakeSeal(seal, qel::kit::MakeCertificate(maker, makerKey, makerKey), makerKey);
    ScriptSigner(w.service, w.world, {forgedSeal, certificate, forger});
    const auto point = forger->public_key();
    w.rig.frame.Gateway().Client().RemoveSeal("K1");
    auto listed = ListedSeal("K1", "cn=Test Signer,o=Test Org,c=CN", qel::kit::Bytes(point.begin(), point.end()));
    listed->displayName = "测试专用章";
    listed->picture = SealPng("伪");
    w.rig.frame.Gateway().Client().AddSeal(listed);

    w.SignedPdf("forged.pdf");
    ASSERT_TRUE(HasCheckResult(w.First()));
    EXPECT_EQ(w.First().verify.cert_result, 6);
    EXPECT_NE(MarkOf(w.First().verify), SignatureMark::good);
    w.rig.frame.Signatures().GoToSignature(&w.First());
    EXPECT_NE(w.Validity(), "有效");

    // Even when the gateway finds the digest good, the certificate does not
    // check out.
    w.rig.Document().Close();
    ScriptVerifyAnswers(w.service, {1});
    ASSERT_TRUE(w.rig.Open(w.dir.file("forged.pdf")));
    ASSERT_TRUE(HasCheckResult(w.First()));
    EXPECT_EQ(w.First().verify.digest_result, 0);
    EXPECT_EQ(w.First().verify.cert_result, 6);
    EXPECT_EQ(MarkOf(w.First().verify), SignatureMark::issuerUnknown);
    w.rig.frame.Signatures().GoToSignature(&w.First());
    EXPECT_EQ(w.Validity(), "颁发机构未知");
}

// The gateway's judge and the local trust roots refuse the seal's issuer;
// the signature still matches the document: the certificate's verdict shows,
// and the document is not "modified".
TEST(ViewVerification, AnIssuerOutsideTheTrustRootsIsNotAChangedDocument)
{
    KitWindow w;
    const std::string saved = w.SignedPdf("untrusted.pdf");
    w.rig.Document().Close();
    const std::string strangers = w.dir.file("other-ca");
    std::filesystem::create_directories(strangers);
    qel::seal::SetTrustFolder(strangers);

    ASSERT_TRUE(w.rig.Open(saved));
    ASSERT_TRUE(HasCheckResult(w.First()));
    EXPECT_EQ(w.First().verify.digest_result, 0);
    EXPECT_EQ(w.First().verify.cert_result, 6);
    EXPECT_EQ(w.First().verify.changed, 0);
    w.rig.frame.Signatures().GoToSignature(&w.First());
    EXPECT_EQ(w.Validity(), "颁发机构未知");
    EXPECT_EQ(w.rig.window.PropertiesPane()->Value("文档是否被修改"), "否");
    // The signer by name and organisation, wider than the narrow pane: shown
    // whole, its tip holding it too.
    EXPECT_EQ(w.rig.window.PropertiesPane()->Value("签章人"), "Test Signer (Test Org)");
    ExpectPropertiesShownWhole(*w.rig.window.PropertiesPane());
    const auto *list = w.rig.window.PropertiesPane()->findChild<QTreeWidget *>("PropertyList");
    const QTreeWidgetItem *signer = list->findItems("签章人", Qt::MatchExactly | Qt::MatchRecursive, 0).value(0);
    ASSERT_TRUE(signer);
    EXPECT_EQ(signer->toolTip(1), signer->text(1));
    // An unknown issuer has its own mark, not the warning of an invalid seal.
    EXPECT_EQ(w.rig.window.SignaturePane()->SignatureIcon(&w.First()), SignatureListPane::issuerUnknownIcon);
    SaveArtefact(w.rig.window.grab().toImage(), "view-untrusted-issuer.png");
    qel::seal::SetTrustFolder(w.world.TrustFolder());
}

// A second seal saved after the first leaves both valid and unchanged.
TEST(ViewVerification, TwoSealsSavedOneAfterTheOtherAreBothValid)
{
    KitWindow w;
    w.SignedPdf("two.pdf");
    w.rig.Trigger("IDC_SIGN_STD");
    w.rig.DoubleClick(w.rig.View()->rect().center() + QPoint(0, 150));
    QTest::mouseClick(w.rig.View(), Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_EQ(w.rig.Signed().size(), 2u);
    const std::string second = w.dir.file("two-2.pdf");
    ASSERT_TRUE(w.rig.Document().Save(QString::fromStdString(second)));
    w.rig.Document().Close();

    ASSERT_TRUE(w.rig.Open(second));
    const QList<sign_info *> listed = w.rig.window.SignaturePane()->Slots();
    ASSERT_EQ(listed.size(), 2);
    for (sign_info *slot : listed) {
        SCOPED_TRACE(qel::wire::field_text(slot->name));
        ASSERT_TRUE(HasCheckResult(*slot));
        EXPECT_EQ(slot->verify.changed, 0);
        EXPECT_EQ(MarkOf(slot->verify), SignatureMark::good);
        EXPECT_EQ(w.rig.window.SignaturePane()->SignatureIcon(slot), SignatureListPane::goodIcon);
        w.rig.frame.Signatures().GoToSignature(slot);
        EXPECT_EQ(w.Validity(), "有效");
        EXPECT_EQ(w.rig.window.PropertiesPane()->Value("文档是否被修改"), "否");
    }
}

// Four verdicts, four marks, on a PDF and an OFD package alike, as the seal
// tool shows them.
TEST(ViewVerification, EachVerdictHasAMarkOfItsOwnOnPdfAndOfd)
{
    KitWindow w;
    const std::string strangers = w.dir.file("other-ca");
    std::filesystem::create_directories(strangers);
    for (const char *kind : {"pdf", "ofd"}) {
        SCOPED_TRACE(kind);
        const bool ofd = std::string(kind) == "ofd";
        const std::string saved = ofd ? w.SignedOfd("marks.ofd") : w.SignedPdf("marks.pdf", 1);
        w.rig.Document().Close();
        std::set<SignatureListPane::Icon> icons;
        for (const FourVerdictsCase &c : kFourVerdicts) {
            SCOPED_TRACE(c.what);
            qel::seal::SetTrustFolder(c.mark == SignatureMark::issuerUnknown ? strangers : w.world.TrustFolder());
            ASSERT_TRUE(w.rig.Open(VerdictDocument(saved, ofd, c.mark, w.dir.file(std::string("verdict.") + kind))));
            ASSERT_TRUE(HasCheckResult(w.First()));
            EXPECT_EQ(MarkOf(w.First().verify), c.mark);
            const auto icon = w.rig.window.SignaturePane()->SignatureIcon(&w.First());
            ASSERT_TRUE(icon);
            EXPECT_EQ(*icon, SignatureListPane::IconOf(c.mark));
            icons.insert(*icon);
            w.rig.frame.Signatures().GoToSignature(&w.First());
            EXPECT_EQ(w.Validity(), c.validity);
            // The verify command says what to do about it.
            w.rig.prompter.asked.clear();
            w.rig.Trigger("IDC_SIGN_VERIFY");
            const QString said = w.rig.prompter.LastText();
            EXPECT_TRUE(said.endsWith(*c.advice ? QString("\n") + c.advice : QString("\n文档是否被修改：否")))
                << said.toStdString();
            if (c.mark == SignatureMark::issuerUnknown && !ofd) {
                ModalScript shot({[](QWidget *box) {
                    SaveArtefact(box->grab().toImage(), "verify-issuer-unknown.png");
                    static_cast<QDialog *>(box)->accept();
                }});
                MessageBoxPrompter().Tell(&w.rig.window, Prompter::Icon::warning, w.rig.window.Title(), said);
            }
            w.rig.Document().Close();
        }
        EXPECT_EQ(icons.size(), 4u) << "four marks";
    }
    qel::seal::SetTrustFolder(w.world.TrustFolder());
}

TEST(ViewVerification, AByteChangedAfterSigningShowsTheDocumentModified)
{
    KitWindow w;
    const std::string saved = w.SignedPdf("changed.pdf", 1, "QELMARK");
    ASSERT_TRUE(HasCheckResult(w.First()));
    w.rig.Document().Close();
    std::vector<unsigned char> bytes = ReadFileBytes(saved);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("(QELMARK)");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = 'X';
    WritePdfFile(saved, bytes);

    ASSERT_TRUE(w.rig.Open(saved));
    ASSERT_TRUE(HasCheckResult(w.First()));
    EXPECT_NE(w.First().verify.digest_result, 0);
    w.rig.frame.Signatures().GoToSignature(&w.First());
    EXPECT_EQ(w.Validity(), "无效");
    EXPECT_EQ(w.rig.window.PropertiesPane()->Value("文档是否被修改"), "被修改");
    EXPECT_EQ(w.rig.window.SignaturePane()->SignatureIcon(&w.First()), SignatureListPane::invalidIcon);
    SaveArtefact(w.rig.window.grab().toImage(), "view-signature-changed.png");
}

// The verify commands (the ribbon's, the property pane's, the tree menu's
// for all) say what came of the check, when all is well too: the verdict,
// who sealed and when, whether the document changed; a warning otherwise.
TEST(ViewVerification, TheVerifyCommandsSayTheResult)
{
    KitWindow w;
    w.SignedPdf("told.pdf");
    w.rig.frame.Signatures().GoToSignature(&w.First());
    const struct {
        const char *what;
        std::function<void()> press;
    } commands[] = {
        {"ribbon", [&] { w.rig.Trigger("IDC_SIGN_VERIFY"); }},
        {"property pane", [&] { w.rig.window.PropertiesPane()->findChild<QAction *>("PropertiesVerify")->trigger(); }},
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command.what);
        w.rig.prompter.asked.clear();
        command.press();
        ASSERT_EQ(w.rig.prompter.asked.size(), 1u);
        EXPECT_EQ(w.rig.prompter.asked[0].icon, Prompter::Icon::information);
        const QString text = w.rig.prompter.LastText();
        EXPECT_TRUE(text.startsWith("签章有效性：有效\n签章人：Test Signer (Test Org)\n时间：20"))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith("\n文档是否被修改：否")) << text.toStdString();
    }
    // The message as the program shows it.
    ModalScript shot({[](QWidget *box) {
        SaveArtefact(box->grab().toImage(), "verify-result.png");
        static_cast<QDialog *>(box)->accept();
    }});
    MessageBoxPrompter().Tell(&w.rig.window, Prompter::Icon::information, w.rig.window.Title(),
                              w.rig.prompter.LastText());

    // An unsaved seal, and every seal at once.
    w.rig.Trigger("IDC_SIGN_STD");
    w.rig.DoubleClick(w.rig.View()->rect().center() + QPoint(0, 150));
    QTest::mouseClick(w.rig.View(), Qt::RightButton, {}, QPoint(5, 5));
    w.rig.prompter.asked.clear();
    w.rig.Trigger("IDC_SIGN_VERIFY_ALL");
    ASSERT_EQ(w.rig.prompter.asked.size(), 1u);
    EXPECT_EQ(w.rig.prompter.asked[0].icon, Prompter::Icon::warning);
    const QString all = w.rig.prompter.LastText();
    EXPECT_TRUE(all.startsWith("签章：1\n签章有效性：有效")) << all.toStdString();
    EXPECT_TRUE(all.endsWith("\n\n签章：2\n尚未保存的签章，请先保存文档，再验证签章。")) << all.toStdString();
}

TEST(ViewSignatures, DeletionIsRefusedWhileASignatureIsUnsavedAndThenReported)
{
    KitWindow w;
    w.SignedPdf("delete.pdf");
    sign_info *first = &w.First();
    // A second seal, not saved yet.
    w.rig.Trigger("IDC_SIGN_STD");
    w.rig.DoubleClick(w.rig.View()->rect().center() + QPoint(0, 150));
    QTest::mouseClick(w.rig.View(), Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_EQ(w.rig.Signed().size(), 2u);
    const auto placed = w.service.RequestsOf("ws_MsgBroadcast");
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(qel::wire::get_text(placed.back().get(), "title"), "DoSign");
    const cJSON *body = cJSON_GetObjectItemCaseSensitive(placed.back().get(), "body");
    ASSERT_TRUE(cJSON_IsObject(body));
    EXPECT_EQ(qel::wire::get_int(body, "page"), 1);

    w.rig.frame.Signatures().GoToSignature(first);
    ASSERT_EQ(w.rig.frame.Signatures().Selected(), first);
    w.rig.prompter.answers = {Prompter::Answer::yes};
    w.rig.Trigger("IDC_SIGN_CLEAR");
    EXPECT_EQ(w.rig.prompter.LastText(), "文档中有未保存的签章，请先保存文档，再执行删除操作...");
    EXPECT_EQ(w.rig.Signed().size(), 2u);
    EXPECT_EQ(w.rig.window.SignaturePane()->Slots().size(), 2);

    ASSERT_TRUE(w.rig.Document().Save(QString::fromStdString(w.dir.file("delete-2.pdf"))));
    QCoreApplication::processEvents();
    w.rig.frame.Signatures().GoToSignature(first);
    const std::string name(qel::wire::field_text(first->name));
    w.rig.prompter.answers = {Prompter::Answer::yes};
    w.rig.Trigger("IDC_SIGN_CLEAR");
    ASSERT_EQ(w.rig.Signed().size(), 1u);
    EXPECT_NE(w.rig.Signed()[0].first, name);
    EXPECT_EQ(w.rig.window.SignaturePane()->Slots().size(), 1);
    EXPECT_EQ(VelinDllSignList(w.rig.Viewer(), nullptr), 1);
    EXPECT_TRUE(w.rig.Document().IsModified());
    EXPECT_EQ(qel::wire::get_text(w.service.RequestsOf("ws_MsgBroadcast").back().get(), "title"), "ClearSign");
}

TEST(ViewSignatures, TheCertificateDialogShowsTheSignersCertificate)
{
    KitWindow w;
    w.SignedPdf("certificate.pdf");
    w.rig.frame.Signatures().GoToSignature(&w.First());
    QString subject, holder;
    ModalScript dialogs({[&](QWidget *dialog) {
        auto *certificate = qobject_cast<CertDialog *>(dialog);
        ASSERT_NE(certificate, nullptr);
        subject = certificate->Value(1, "主题");
        holder = certificate->Value(0, "持有人");
        certificate->reject();
    }});
    w.rig.Trigger("IDC_SHOW_SIGN_CERT");
    EXPECT_EQ(subject.toLower(), "cn=test signer,o=test org,c=cn");
    EXPECT_EQ(dialogs.Left(), 0u);
    EXPECT_TRUE(w.rig.prompter.asked.empty());
}

TEST(ViewDrawing, CheckedSignaturesAndImageAnnotationsAreMarkedOnThePage)
{
    KitWindow w;
    w.SignedPdf("marked.pdf", 1);
    ASSERT_TRUE(HasCheckResult(w.First()));
    const std::string picture = w.dir.file("note.png");
    qel::test::write_png(picture, 120, 60, {20, 120, 20});
    ASSERT_EQ(VelinDllImageAdd(w.rig.Viewer(), 1, 200, 200, "note", picture.c_str(), 0), 0);
    image_info image{};
    ASSERT_EQ(VelinDllImageList(w.rig.Viewer(), &image), 1);

    const QImage shot = w.rig.View()->grab().toImage();
    SaveArtefact(w.rig.window.grab().toImage(), "view-marks.png");
    const QRect frame = ImageWindowBox(w.rig.Viewer(), image);
    ASSERT_FALSE(frame.isEmpty());
    for (const QPoint corner : {frame.topLeft(), frame.bottomRight(), QPoint(frame.center().x(), frame.top())})
        EXPECT_EQ(shot.pixelColor(corner), QColor(255, 0, 0)) << corner.x() << "," << corner.y();

    // The good mark at the signature's corner.
    const QRect box = SignatureWindowBox(w.rig.Viewer(), w.First());
    const QImage mark = SignatureListPane::MarkIcon(SignatureMark::good).pixmap(24, 24).toImage();
    bool drawn = false;
    for (int y = 0; y < 24 && !drawn; ++y)
        for (int x = 0; x < 24 && !drawn; ++x)
            drawn = mark.pixelColor(x, y).alpha() == 255 &&
                    shot.pixelColor(box.topLeft() + QPoint(x, y)) == mark.pixelColor(x, y);
    EXPECT_TRUE(drawn);
}

TEST(ViewSignatures, AClickInSelectionModeChoosesTheSignatureUnderIt)
{
    KitWindow w;
    w.SignedPdf("select.pdf");
    SignatureListPane *pane = w.rig.window.SignaturePane();
    w.rig.Trigger("IDC_SIGN_SELECT");
    ASSERT_TRUE(w.rig.View()->InSelectionMode());

    const QRect box = SignatureWindowBox(w.rig.Viewer(), w.First());
    QTest::mouseClick(w.rig.View(), Qt::LeftButton, {}, box.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.rig.frame.Signatures().Selected(), &w.First());
    EXPECT_EQ(w.rig.View()->SelectionFrame(), box);
    EXPECT_NE(pane->Tree()->currentItem(), pane->Root());

    // Nothing there: the tree's root, nothing chosen.
    QTest::mouseClick(w.rig.View(), Qt::LeftButton, {}, box.center() + QPoint(0, 200));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->Tree()->currentItem(), pane->Root());
    EXPECT_TRUE(w.rig.View()->SelectionFrame().isEmpty());
    EXPECT_FALSE(w.rig.frame.Signatures().SelectedImage());
}
