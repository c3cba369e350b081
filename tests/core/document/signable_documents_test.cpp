// Which documents take a seal as they are, which only after a full save,
// and which never: a signature in them forbids it. A document that never
// takes one refuses the sign call and its file stays as it was.
#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/core/ofd_sign/ofd_package_check.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace qel::test {
namespace {

constexpr const char *kMethod = "SM2SM3-QEL";

void write_bytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes with_mail_header(Bytes pdf)
{
    const std::string junk = "Content-Type: application/pdf\r\n\r\n";
    pdf.insert(pdf.begin(), junk.begin(), junk.end());
    return pdf;
}

// A one-page OFD package whose CommonData also holds common (after its
// PageArea) and whose PublicRes.xml (BaseLoc "Res") holds resources.
OfdFixture with_resources(const std::string &common, const std::string &resources)
{
    OfdFixture fixture = OfdFixture::a4(1);
    std::string document = fixture.entry("Doc_0/Document.xml");
    document.insert(document.find("</ofd:CommonData>"), "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes>" + common);
    return fixture.set("Doc_0/Document.xml", document)
        .set("Doc_0/PublicRes.xml", "<?xml version=\"1.0\"?><ofd:Res xmlns:ofd=\"" + std::string(kOfdNamespace) +
                                        "\" BaseLoc=\"Res\">" + resources + "</ofd:Res>");
}

// A one-page OFD package sealed by signer, whose seal's references also
// cover the Signatures.xml that lists it under the name list_ref when one
// is given; the seal verifies either way.
void write_sealed_ofd(const TempDir &dir, FakeSigner &signer, const std::string &path, const char *list_ref = nullptr)
{
    const std::string seal = dir.file("seal.png");
    write_png(seal);
    OfdFixture::a4(1).write(path);
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    signer_params params = signer.params();
    const int signed_ok =
        dllVelinMSignDo(session, kMethod, &params, nullptr, 1, {10, 20, 50, 60}, "theirs", seal.c_str());
    const int saved = dllVelinMSaveX(session, path.c_str(), 0);
    dllVelinMClose(session);
    dllVelinMExit(&session);
    if (signed_ok != 0 || saved != 0)
        throw std::runtime_error("could not seal the OFD fixture");
    if (!list_ref)
        return;
    const std::string list_name = "Doc_0/Signs/Signatures.xml", xml_name = "Doc_0/Signs/Sign_0/Signature.xml";
    std::string xml = zip_entry(path, xml_name);
    const std::string reference = "<ofd:Reference FileRef=\"" + std::string(list_ref) + "\"><ofd:CheckValue>" +
                                  base64(openssl_sm3(to_bytes(zip_entry(path, list_name)))) +
                                  "</ofd:CheckValue></ofd:Reference>";
    xml.insert(xml.find("</ofd:References>"), reference);
    Bytes value = signer.key().sign_digest(openssl_sm3(to_bytes(xml)));
    OfdFixture fixture = fixture_from(path);
    fixture.set(xml_name, xml);
    fixture.set("Doc_0/Signs/Sign_0/SignedValue.dat", std::string(value.begin(), value.end()));
    fixture.write(path);
}

struct SignableCase {
    const char *name;
    const char *file;
    std::function<void(const TempDir &, FakeSigner &, const std::string &)> write;
    int can_sign; // dllVelinMCanDoSign
    int sign;     // dllVelinMSignDo on the document as opened
};

const SignableCase kCases[] = {
    {"Pdf", "doc.pdf", [](const TempDir &, FakeSigner &, const std::string &path) { write_bytes(path, make_pdf(1)); },
     1, 0},
    {"PdfWithCrossReferenceStreams", "doc.pdf",
     [](const TempDir &, FakeSigner &, const std::string &path) { write_bytes(path, make_xref_stream_pdf()); }, 0, 0},
    {"PdfWithBytesBeforeItsHeader", "doc.pdf",
     [](const TempDir &, FakeSigner &, const std::string &path) { write_bytes(path, with_mail_header(make_pdf(1))); },
     0, 0},
    {"PdfCertifiedAgainstChanges", "doc.pdf",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         write_bytes(path, make_pdf(PdfSpec{{PdfPage{}}, {PdfField{.name = "Author", .certify = 1}}}));
     },
     -2, -2},
    {"PdfCertifiedForFormFillingAndSigning", "doc.pdf",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         write_bytes(path, make_pdf(PdfSpec{{PdfPage{}}, {PdfField{.name = "Author", .certify = 2}}}));
     },
     1, 0},
    {"OfdSealedOverItsPages", "doc.ofd",
     [](const TempDir &dir, FakeSigner &signer, const std::string &path) { write_sealed_ofd(dir, signer, path); }, 1,
     0},
    {"OfdSealedOverItsSignatureList", "doc.ofd",
     [](const TempDir &dir, FakeSigner &signer, const std::string &path) {
         write_sealed_ofd(dir, signer, path, "/Doc_0/Signs/Signatures.xml");
     },
     -2, -2},
    // Other readers resolve the path and find the list the seal covers.
    {"OfdSealedOverItsSignatureListNamedAnotherWay", "doc.ofd",
     [](const TempDir &dir, FakeSigner &signer, const std::string &path) {
         write_sealed_ofd(dir, signer, path, "/Doc_0/Pages/../Signs/./Signatures.xml");
     },
     -2, -2},
    {"OfdSealedOverItsSignatureListInOtherLetterCase", "doc.ofd",
     [](const TempDir &dir, FakeSigner &signer, const std::string &path) {
         write_sealed_ofd(dir, signer, path, "doc_0\\signs\\SIGNATURES.XML");
     },
     -2, -2},
    // A part added later would show what was never sealed; validators that
    // check only a seal's references would not see it.
    {"OfdWithAMissingPageFile", "doc.ofd",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         OfdFixture::a4(2).remove("Doc_0/Pages/Page_1/Content.xml").write(path);
     },
     SIGNING_INCOMPLETE, -2},
    {"OfdWithAMissingTemplate", "doc.ofd",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         with_resources("<ofd:TemplatePage ID=\"9\" BaseLoc=\"Tpls/Tpl_0/Content.xml\"/>", "").write(path);
     },
     SIGNING_INCOMPLETE, -2},
    {"OfdWithAMissingImage", "doc.ofd",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         with_resources("", "<ofd:MultiMedias><ofd:MultiMedia ID=\"3\" Type=\"Image\">"
                            "<ofd:MediaFile>stamp.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>")
             .write(path);
     },
     SIGNING_INCOMPLETE, -2},
    {"OfdWithAMissingFontFile", "doc.ofd",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         with_resources("", "<ofd:Fonts><ofd:Font ID=\"2\" FontName=\"Ours\"><ofd:FontFile>ours.ttf</ofd:FontFile>"
                            "</ofd:Font></ofd:Fonts>")
             .write(path);
     },
     SIGNING_INCOMPLETE, -2},
    // Readers show the pages without a missing resource list, and show no
    // annotation of a page the document does not have: a part added later
    // is one no reference of the new seal covers.
    {"OfdWithAMissingResourceList", "doc.ofd",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         with_resources("<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>", "").write(path);
     },
     1, 0},
    {"OfdAnnotatingAPageItDoesNotHave", "doc.ofd",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         OfdFixture fixture = OfdFixture::a4(1);
         std::string document = fixture.entry("Doc_0/Document.xml");
         document.insert(document.find("</ofd:Document>"), "<ofd:Annotations>Annots.xml</ofd:Annotations>");
         fixture.set("Doc_0/Document.xml", document)
             .set("Doc_0/Annots.xml", ofd_part_xml("Annotations", "<ofd:Page PageID=\"9\"><ofd:FileLoc>a.xml"
                                                                  "</ofd:FileLoc></ofd:Page>"))
             .write(path);
     },
     1, 0},
    {"OfdWithEveryResourceItDeclares", "doc.ofd",
     [](const TempDir &, FakeSigner &, const std::string &path) {
         with_resources("<ofd:TemplatePage ID=\"9\" BaseLoc=\"Tpls/Tpl_0/Content.xml\"/>",
                        "<ofd:MultiMedias><ofd:MultiMedia ID=\"3\" Type=\"Image\">"
                        "<ofd:MediaFile>stamp.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>")
             .set("Doc_0/Tpls/Tpl_0/Content.xml", ofd_part_xml("Page", "<ofd:Content/>"))
             .set("Doc_0/Res/stamp.png", "image bytes")
             .write(path);
     },
     1, 0},
};

class SignableDocuments : public ::testing::TestWithParam<SignableCase> {};

TEST_P(SignableDocuments, CanDoSignAndTheSignCallAgree)
{
    const SignableCase &c = GetParam();
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file(c.file), seal = dir.file("ours.png");
    c.write(dir, signer, path);
    write_png(seal);
    const Bytes before = to_bytes_of(path);

    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    ASSERT_GT(dllVelinMPageCount(session), 0);
    const int signatures = dllVelinMSignList(session, nullptr);
    EXPECT_EQ(dllVelinMCanDoSign(session), c.can_sign);
    signer_params params = signer.params();
    EXPECT_EQ(dllVelinMSignDo(session, kMethod, &params, nullptr, 1, {100, 100, 150, 150}, "ours", seal.c_str()),
              c.sign);
    if (c.sign != 0) {
        EXPECT_EQ(dllVelinMSignList(session, nullptr), signatures) << "nothing added";
    }
    dllVelinMClose(session);
    dllVelinMExit(&session);
    EXPECT_EQ(to_bytes_of(path), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignableDocuments, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SignableDocuments, TheLockingOfdSealVerifiesAndAClearedOneLocksNothing)
{
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("doc.ofd");
    write_sealed_ofd(dir, signer, path, "/Doc_0/Signs/Signatures.xml");
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    signer_params params = signer.params();
    verify_result result{};
    ASSERT_EQ(dllVelinMSignVerify(session, kMethod, &params, "1", &result), 0);
    EXPECT_EQ(result.digest_result, 0);
    EXPECT_EQ(result.changed, 0);

    ASSERT_EQ(dllVelinMSignClear(session, "1"), 0);
    EXPECT_EQ(dllVelinMCanDoSign(session), 1) << "the cleared seal is gone at the next save";
    dllVelinMClose(session);
    dllVelinMExit(&session);
}

// Bytes before "%PDF-" make MuPDF repair the file: it takes no increment,
// so it is written anew first, as the services and the desktop do, and the
// seal then verifies in a file every reader opens alike.
TEST(SignableDocuments, BytesBeforeTheHeaderGoThroughAFullSave)
{
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("mailed.pdf"), seal = dir.file("seal.png");
    write_bytes(path, with_mail_header(make_pdf(2)));
    write_png(seal);
    Document doc(path);
    ASSERT_EQ(dllVelinMPageCount(doc.get()), 2);
    ASSERT_EQ(dllVelinMCanDoSign(doc.get()), 0);

    ASSERT_EQ(dllVelinMSaveX(doc.get(), dir.file("whole.pdf").c_str(), 0), 1);
    EXPECT_EQ(dllVelinMCanDoSign(doc.get()), 1);
    ASSERT_EQ(doc.sign(signer, "Signature1", 2, {100, 100, 200, 200}, seal), 0);
    ASSERT_EQ(doc.save(dir.file("whole.pdf")), 1);

    int status = -1;
    verify_result result = doc.verify(signer, "Signature1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result.digest_result, 0);
    EXPECT_EQ(result.changed, 0);
    EXPECT_TRUE(qpdf_accepts(dir.file("whole.pdf")));
    EXPECT_EQ(run_command("qpdf --show-npages '" + dir.file("whole.pdf") + "'"), "2\n");
}

// Sealed as opened, without writing it anew first: MuPDF appends nothing to
// a file it had to repair, so the save writes it whole, with the seal.
TEST(SignableDocuments, BytesBeforeTheHeaderSealedAsOpenedGoIntoTheFullSave)
{
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("mailed.pdf"), seal = dir.file("seal.png");
    write_bytes(path, with_mail_header(make_pdf(2)));
    write_png(seal);
    Document doc(path);
    ASSERT_EQ(doc.sign(signer, "Signature1", 2, {100, 100, 200, 200}, seal), 0);

    ASSERT_EQ(doc.save(path), 1);

    Document saved(path);
    int status = -1;
    verify_result result = saved.verify(signer, "Signature1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result.digest_result, 0);
    EXPECT_EQ(result.changed, 0);
    EXPECT_EQ(dllVelinMCanDoSign(saved.get()), 1);
    EXPECT_TRUE(qpdf_accepts(path));
    EXPECT_EQ(run_command("qpdf --show-npages '" + path + "'"), "2\n");
}

} // namespace
} // namespace qel::test
