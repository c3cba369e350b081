// Whether a signature counts its document as changed after later
// revisions: a table of documents signed and edited by our tests, each
// signature judged by verification, the headless library's list and the
// viewer library's changed test, which must all agree.
#include "viewer/include/VelinDLL.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace qel::test {
namespace {

struct Verdict {
    std::string field;
    int changed;
};

struct ChangedCase {
    const char *name;
    // The document, saved by the case into the folder; its bytes.
    std::function<Bytes(const TempDir &, FakeSigner &)> build;
    std::vector<Verdict> verdicts;
};

Bytes signed_and_saved(const TempDir &dir, FakeSigner &signer, const Bytes &pdf, const std::string &field)
{
    Document doc(pdf);
    if (doc.sign(signer, field) != 0 || doc.save(dir.file("signed.pdf")) != 1)
        throw std::runtime_error("could not sign " + field);
    return to_bytes_of(dir.file("signed.pdf"));
}

std::string write_seal(const TempDir &dir)
{
    std::string path = dir.file("seal.png");
    write_png(path, 90, 90, {200, 0, 0});
    return path;
}

const ChangedCase kCases[] = {
    {"SignSaveSignSave",
     [](const TempDir &dir, FakeSigner &signer) {
         Document doc(make_pdf(2));
         if (doc.sign(signer, "First", 1) != 0 || doc.save(dir.file("signed.pdf")) != 1
             || doc.sign(signer, "Second", 2) != 0 || doc.save(dir.file("signed.pdf")) != 1)
             throw std::runtime_error("could not sign twice");
         return to_bytes_of(dir.file("signed.pdf"));
     },
     {{"First", 0}, {"Second", 0}}},
    {"PageEditedAfterSigning",
     [](const TempDir &dir, FakeSigner &signer) {
         return append_increment(signed_and_saved(dir, signer, make_pdf(1), "First"), 0);
     },
     {{"First", 1}}},
    // MuPDF's own test looks at each object's newest revision only.
    {"PageEditedThenSavedAgainUnchanged",
     [](const TempDir &dir, FakeSigner &signer) {
         Bytes edited = append_increment(signed_and_saved(dir, signer, make_pdf(1), "First"), 0);
         return append_edit(edited, PdfEdit{.resave_page = 0});
     },
     {{"First", 1}}},
    // Nothing showed where the page named a missing object when it was
    // signed; a later revision defines that object.
    {"AMissingObjectTheSignedPageNamesDefinedLater",
     [](const TempDir &dir, FakeSigner &signer) {
         Bytes prepared = append_edit(make_pdf(1), PdfEdit{.dangling_contents = 900});
         const std::string paint = "0 0 1 rg 0 0 595 842 re f";
         return append_object(signed_and_saved(dir, signer, prepared, "First"), 900,
                              "<< /Length " + std::to_string(paint.size()) + " >>\nstream\n" + paint + "\nendstream");
     },
     {{"First", 1}}},
    {"AnUnreferencedObjectAddedLater",
     [](const TempDir &dir, FakeSigner &signer) {
         return append_object(signed_and_saved(dir, signer, make_pdf(1), "First"), 900, "<< /Unused true >>");
     },
     {{"First", 0}}},
    // A widget that looks like a signature but no field of the form lists
    // shows without being one.
    {"AWidgetOutsideTheFormAddedLater",
     [](const TempDir &dir, FakeSigner &signer) {
         return append_edit(signed_and_saved(dir, signer, make_pdf(1), "First"), PdfEdit{.stray_widget = true});
     },
     {{"First", 1}}},
    {"CatalogChanged",
     [](const TempDir &dir, FakeSigner &signer) {
         return append_increment(signed_and_saved(dir, signer, make_pdf(1), "First"));
     },
     {{"First", 1}}},
    {"InformationChanged",
     [](const TempDir &dir, FakeSigner &signer) {
         Bytes titled = append_edit(make_pdf(1), PdfEdit{.info_title = "Draft"});
         return append_edit(signed_and_saved(dir, signer, titled, "First"), PdfEdit{.info_title = "Final"});
     },
     {{"First", 1}}},
    {"OpenFieldFilled",
     [](const TempDir &dir, FakeSigner &signer) {
         Bytes form = make_pdf(PdfSpec{{PdfPage{}}, {PdfField{.name = "Name", .text = true}}});
         return append_edit(signed_and_saved(dir, signer, form, "First"), PdfEdit{.field = "Name", .value = "Alice"});
     },
     {{"First", 0}}},
    {"FieldLockedByTheSignatureFilled",
     [](const TempDir &dir, FakeSigner &signer) {
         Bytes form = make_pdf(PdfSpec{{PdfPage{}},
                                       {PdfField{.name = "Name", .text = true},
                                        PdfField{.name = "Approval", .lock_action = "Include", .lock_field = "Name"}}});
         return append_edit(signed_and_saved(dir, signer, form, "Approval"), PdfEdit{.field = "Name", .value = "Alice"});
     },
     {{"Approval", 1}}},
    {"SealAcrossPagesThenASecondSeal",
     [](const TempDir &dir, FakeSigner &signer) {
         Document doc(make_pdf(3));
         signer_params params = signer.params();
         if (dllVelinMSignAcrossDo(doc.get(), "SM2SM3-QEL", &params, nullptr, 1, 3, {565, 100, 655, 190}, "Seal",
                                   write_seal(dir).c_str()) != 0
             || doc.save(dir.file("signed.pdf")) != 1 || doc.sign(signer, "Second", 2) != 0
             || doc.save(dir.file("signed.pdf")) != 1)
             throw std::runtime_error("could not seal across pages");
         return to_bytes_of(dir.file("signed.pdf"));
     },
     {{"Seal_0", 0}, {"Seal_1", 0}, {"Seal_2", 0}, {"Second", 0}}},
};

class ChangedAfterSigning : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(ChangedAfterSigning, VerificationAndBothListsAgree)
{
    const ChangedCase &c = GetParam();
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("case.pdf");
    const Bytes pdf = c.build(dir, signer);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(pdf.data()), std::streamsize(pdf.size()));

    Document core(path);
    std::vector<sign_info> listed = core.list();
    viewer_session *viewer = VelinDllInit("ChangedAfterSigning");
    VelinDllOpen(viewer, nullptr, path.c_str());
    for (const Verdict &v : c.verdicts) {
        SCOPED_TRACE(v.field);
        int status = -1;
        verify_result verified = core.verify(signer, v.field, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(verified.digest_result, 0);
        EXPECT_EQ(verified.changed, v.changed);
        auto record = std::find_if(listed.begin(), listed.end(), [&](const sign_info &r) { return v.field == r.name; });
        ASSERT_NE(record, listed.end());
        EXPECT_EQ(record->verify.changed, v.changed) << "dllVelinMSignList";

        signer_params params = signer.params();
        verify_result viewed{};
        ASSERT_EQ(VelinDllSignVerify(viewer, "SM2SM3-QEL", &params, v.field.c_str(), &viewed), 0);
        EXPECT_EQ(viewed.changed, v.changed) << "VelinDllSignVerify";
        EXPECT_EQ(VelinDllGetSignatureContentStat(viewer, v.field.c_str()), v.changed);
    }
    VelinDllClose(viewer);
    VelinDllExit(&viewer);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedAfterSigning, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace qel::test
