// Whether a signature counts its document as changed after later revisions:
// a table of documents signed by our tests and then edited as a forger or an
// honest co-signer would, each signature judged by verification, the
// headless library's list and record and the viewer library's changed test,
// which must all agree. A revision no rule allows is a change; a signature dictionary
// that is not its field's own is no seal.
#include "viewer/include/VelinDLL.h"
#include "pdf_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/pdf_revision_edits.h"
#include "tests/support/seal_signature_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace qel::test {
namespace {

// verify_result's digest_result for ranges that are no signature of the
// field (MuPDF's PDF_SIGNATURE_ERROR_DIGEST_FAILURE).
constexpr int kDigestFailure = 3;

// What verification makes of a field's signature.
enum class Seal {
    Genuine,     // made by our core: its digest checks
    Placeholder, // made by a test's script with no real signature: its digest is not looked at
    NotASeal,    // no signature of this field: the digest check fails, and it is changed
};

struct Verdict {
    std::string field;
    int changed;
    Seal seal = Seal::Genuine;
    int signer = 0; // which of the case's signers verifies it
};

// Other producers sign with PKCS#7 (RSA or ECDSA); time stamps come from an
// authority of the tests' own. Made once: keys take long to make.
struct Producers {
    Credentials rsa, ecdsa, authority;
    Producers()
    {
        make_credentials(rsa, "RSA Co-signer");
        make_credentials(ecdsa, "ECDSA Co-signer", nullptr, {.ecdsa = true});
        make_credentials(authority, "Time Stamping Authority", nullptr, {.time_stamping = true});
    }
};

// Seals as USB keys make them: a later seal's value is checked without its key.
struct Signers {
    FakeSigner first{"cn=Test Signer,o=Test Org,c=CN", FakeSigner::Form::SealSignature};
    FakeSigner second{"cn=Second Signer,o=Other Org,c=CN", FakeSigner::Form::SealSignature};
    FakeSigner &at(int i) { return i ? second : first; }
    const Producers &others()
    {
        static const Producers producers;
        return producers;
    }
};

struct ChangedCase {
    const char *name; // or, for generated cases, label
    // The document, saved by the case into the folder; its bytes.
    std::function<Bytes(const TempDir &, Signers &)> build;
    std::vector<Verdict> verdicts;
    std::string label = "";
};

// gtest prints a case by its name alone.
void PrintTo(const ChangedCase &c, std::ostream *out)
{
    *out << (c.name ? c.name : c.label);
}

Bytes signed_and_saved(const TempDir &dir, FakeSigner &signer, const Bytes &pdf, const std::string &field)
{
    const std::string path = dir.file("signed-" + field + ".pdf");
    Document doc(pdf);
    if (doc.sign(signer, field) != 0 || doc.save(path) != 1)
        throw std::runtime_error("could not sign " + field);
    return to_bytes_of(path);
}

Bytes sealed_once(const TempDir &dir, Signers &s)
{
    return signed_and_saved(dir, s.first, make_pdf(1), "First");
}

std::string write_seal(const TempDir &dir)
{
    std::string path = dir.file("seal.png");
    write_png(path, 90, 90, {200, 0, 0});
    return path;
}

// Scripts that prepare a document before it is signed.
const char kOpenTextField[] = R"JS(
var name = doc.addObject({ Type: "Annot", Subtype: "Widget", FT: "Tx", T: "(Name)", V: "(Alice)", F: 4,
    Rect: [300, 300, 400, 320], P: page(0),
    AP: { N: stream("0 0 1 rg 0 0 100 20 re f", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 100, 20] }) } });
form.Fields.push(name);
page(0).Annots = [name];
)JS";

// The open field's appearance is also drawn by the page itself.
const char kSharedAppearance[] = R"JS(
var shared = field("Name").AP.N;
var resources = page(0).Resources;
if (!resources.XObject)
    resources.XObject = {};
resources.XObject.Fm9 = shared;
page(0).Contents = [page(0).Contents, stream("q 1 0 0 1 50 50 cm /Fm9 Do Q")];
)JS";

// A certification signature (a script's, without a real signature) with
// the given /DocMDP /P; close_byte_range ends its revision.
std::string certify(int p)
{
    return "var c = signature(\"Sig\", \"adbe.pkcs7.detached\");\n"
           "c.Reference = [{ Type: \"SigRef\", TransformMethod: \"DocMDP\", TransformParams: { Type: \"TransformParams\", "
           "P: " +
           std::to_string(p) +
           ", V: \"1.2\" } }];\n"
           "widget(\"Certify\", [0, 0, 0, 0], c);\n"
           "root.Perms = { DocMDP: c };\n";
}

Bytes certified_then_sealed(const TempDir &dir, Signers &s, int p)
{
    Bytes certified = close_byte_range(mutool_update(make_pdf(1), kOpenTextField + certify(p)));
    return signed_and_saved(dir, s.first, certified, "First");
}

// A signature dictionary whose value has no signature bytes, on a field
// that covers the page.
const char kFakeSignedField[] = "widget(\"Fake\", [0, 0, 595, 842], doc.addObject({ Type: \"Sig\" }));\n";

const char kTimeStamp[] = "widget(\"Stamp\", [0, 0, 0, 0], signature(\"DocTimeStamp\", \"ETSI.RFC3161\", 4096));";

const char kNewSignatureWithFont[] = R"JS(
widget("CoSigner", [300, 600, 400, 650], signature("Sig", "adbe.pkcs7.detached", 4096));
form.DR = { Font: { Helv: doc.addObject({ Type: "Font", Subtype: "Type1", BaseFont: "Helvetica" }) } };
)JS";

// The object number of page 0's first content stream.
const char kFirstContents[] = "var c = page(0).Contents; print((c.isArray() ? c[0] : c).asIndirect());";

std::string paint_stream(const std::string &paint, const std::string &keys = "")
{
    return "<< /Length " + std::to_string(paint.size()) + " " + keys + " >>\nstream\n" + paint + "\nendstream";
}

// A later section lists page 0's contents at an offset where no such object
// is (a reader repairs the file), and the bytes after it hold another
// definition of them that no section lists (what the repair finds).
Bytes with_wrong_offset_and_loose_redefinition(const Bytes &sealed)
{
    const int contents = std::stoi(mutool_print(sealed, kFirstContents));
    return append_raw_update(sealed, RawUpdate{.objects = {{contents, paint_stream("1 0 0 rg 0 0 595 842 re f"), false},
                                                           {contents, "", true, 17}}});
}

const char kDssAdded[] = "root.DSS = doc.addObject({ Certs: [stream(\"certificate\")] });\n";

const ChangedCase kCases[] = {
    // Seals of our core, and edits an honest party makes.
    {"SignSaveSignSave",
     [](const TempDir &dir, Signers &s) {
         Document doc(make_pdf(2));
         if (doc.sign(s.first, "First", 1) != 0 || doc.save(dir.file("signed.pdf")) != 1 ||
             doc.sign(s.first, "Second", 2) != 0 || doc.save(dir.file("signed.pdf")) != 1)
             throw std::runtime_error("could not sign twice");
         return to_bytes_of(dir.file("signed.pdf"));
     },
     {{"First", 0}, {"Second", 0}}},
    {"ASecondSealByAnotherKey",
     [](const TempDir &dir, Signers &s) { return signed_and_saved(dir, s.second, sealed_once(dir, s), "Second"); },
     {{"First", 0}, {"Second", 0, Seal::Genuine, 1}}},
    {"SealAcrossPagesThenASecondSeal",
     [](const TempDir &dir, Signers &s) {
         Document doc(make_pdf(3));
         signer_params params = s.first.params();
         if (dllVelinMSignAcrossDo(doc.get(), "SM2SM3-QEL", &params, nullptr, 1, 3, {565, 100, 655, 190}, "Seal",
                                   write_seal(dir).c_str()) != 0 ||
             doc.save(dir.file("signed.pdf")) != 1 || doc.sign(s.first, "Second", 2) != 0 ||
             doc.save(dir.file("signed.pdf")) != 1)
             throw std::runtime_error("could not seal across pages");
         return to_bytes_of(dir.file("signed.pdf"));
     },
     {{"Seal_0", 0}, {"Seal_1", 0}, {"Seal_2", 0}, {"Second", 0}}},
    {"ABlankSignatureFieldSignedAfterTheFirstSeal",
     [](const TempDir &dir, Signers &s) {
         Bytes form = make_pdf(PdfSpec{{PdfPage{}}, {PdfField{.name = "Second"}}});
         return signed_and_saved(dir, s.second, signed_and_saved(dir, s.first, form, "First"), "Second");
     },
     {{"First", 0}, {"Second", 0, Seal::Genuine, 1}}},
    {"AnOpenFieldFilled",
     [](const TempDir &dir, Signers &s) {
         Bytes form = make_pdf(PdfSpec{{PdfPage{}}, {PdfField{.name = "Name", .text = true}}});
         return append_edit(signed_and_saved(dir, s.first, form, "First"), PdfEdit{.field = "Name", .value = "Alice"});
     },
     {{"First", 0}}},
    // A field's own appearance, referred to by nothing else, rewritten with its new value.
    {"AnOpenFieldFilledWithItsAppearanceRewrittenInPlace",
     [](const TempDir &dir, Signers &s) {
         Bytes prepared = mutool_update(make_pdf(1), kOpenTextField);
         return mutool_update(
             signed_and_saved(dir, s.first, prepared, "First"),
             "field(\"Name\").V = \"(Bob)\";\n"
             "var b = new Buffer(); b.write(\"1 0 0 rg 0 0 100 20 re f\"); field(\"Name\").AP.N.writeStream(b);\n");
     },
     {{"First", 0}}},
    {"ADocumentTimeStampAdded",
     [](const TempDir &dir, Signers &s) {
         return close_and_sign(mutool_update(sealed_once(dir, s), kTimeStamp), [&](const Bytes &signed_bytes) {
             return time_stamp_token(s.others().authority, signed_bytes);
         });
     },
     {{"First", 0}}},
    {"ValidationDataAddedThenUpdated",
     [](const TempDir &dir, Signers &s) {
         Bytes dss = mutool_update(sealed_once(dir, s), kDssAdded);
         return mutool_update(dss, "root.DSS.Certs.push(stream(\"another certificate\"));");
     },
     {{"First", 0}}},
    {"ACoSignerAddsTheFontOfItsAppearance",
     [](const TempDir &dir, Signers &s) {
         return close_and_sign(mutool_update(sealed_once(dir, s), kNewSignatureWithFont),
                               [&](const Bytes &signed_bytes) {
                                   return pkcs7_detached_signature(s.others().rsa, signed_bytes);
                               });
     },
     {{"First", 0}, {"CoSigner", 0, Seal::Placeholder}}},
    {"AnUnreferencedObjectAddedLater",
     [](const TempDir &dir, Signers &s) { return append_object(sealed_once(dir, s), 900, "<< /Unused true >>"); },
     {{"First", 0}}},
    {"CertifiedForFormsThenFilledAndSealed",
     [](const TempDir &dir, Signers &s) {
         Bytes filled = mutool_update(certified_then_sealed(dir, s, 2), "field(\"Name\").V = \"(Bob)\";");
         return signed_and_saved(dir, s.second, filled, "Third");
     },
     {{"Certify", 0, Seal::Placeholder}, {"First", 0}, {"Third", 0, Seal::Genuine, 1}}},
    {"CertifiedForAnnotationsThenAnnotated",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(
             certified_then_sealed(dir, s, 3),
             "page(0).Annots.push(doc.addObject({ Type: \"Annot\", Subtype: \"Text\", Rect: [10, 10, 30, 30] }));");
     },
     {{"Certify", 0, Seal::Placeholder}, {"First", 1}}},

    // Changes no rule allows.
    {"PageEditedAfterSigning",
     [](const TempDir &dir, Signers &s) { return append_increment(sealed_once(dir, s), 0); },
     {{"First", 1}}},
    // A check of each object's newest revision alone misses this.
    {"PageEditedThenSavedAgainUnchanged",
     [](const TempDir &dir, Signers &s) {
         return append_edit(append_increment(sealed_once(dir, s), 0), PdfEdit{.resave_page = 0});
     },
     {{"First", 1}}},
    // Nothing showed where the page named a missing object when it was
    // signed; a later revision defines that object.
    {"AMissingObjectTheSignedPageNamesDefinedLater",
     [](const TempDir &dir, Signers &s) {
         Bytes prepared = append_edit(make_pdf(1), PdfEdit{.dangling_contents = 900});
         const std::string paint = "0 0 1 rg 0 0 595 842 re f";
         return append_object(signed_and_saved(dir, s.first, prepared, "First"), 900,
                              "<< /Length " + std::to_string(paint.size()) + " >>\nstream\n" + paint + "\nendstream");
     },
     {{"First", 1}}},
    // A widget that looks like a signature but no field of the form lists
    // shows without being one.
    {"AWidgetOutsideTheFormAddedLater",
     [](const TempDir &dir, Signers &s) { return append_edit(sealed_once(dir, s), PdfEdit{.stray_widget = true}); },
     {{"First", 1}}},
    {"CatalogChanged",
     [](const TempDir &dir, Signers &s) { return append_increment(sealed_once(dir, s)); },
     {{"First", 1}}},
    {"InformationChanged",
     [](const TempDir &dir, Signers &s) {
         Bytes titled = append_edit(make_pdf(1), PdfEdit{.info_title = "Draft"});
         return append_edit(signed_and_saved(dir, s.first, titled, "First"), PdfEdit{.info_title = "Final"});
     },
     {{"First", 1}}},
    {"ANewInformationDictionaryPutInPlaceByTheTrailer",
     [](const TempDir &dir, Signers &s) {
         return append_raw_update(sealed_once(dir, s),
                                  RawUpdate{.objects = {{900, "<< /Title (Forged) >>"}}, .trailer = "/Info 900 0 R"});
     },
     {{"First", 1}}},
    {"AFieldLockedByTheSignatureFilled",
     [](const TempDir &dir, Signers &s) {
         Bytes form = make_pdf(PdfSpec{{PdfPage{}},
                                       {PdfField{.name = "Name", .text = true},
                                        PdfField{.name = "Approval", .lock_action = "Include", .lock_field = "Name"}}});
         return append_edit(signed_and_saved(dir, s.first, form, "Approval"),
                            PdfEdit{.field = "Name", .value = "Alice"});
     },
     {{"Approval", 1}}},
    {"AReadOnlyFieldFilled",
     [](const TempDir &dir, Signers &s) {
         Bytes prepared = mutool_update(make_pdf(1), std::string(kOpenTextField) + "field(\"Name\").Ff = 1;");
         return mutool_update(signed_and_saved(dir, s.first, prepared, "First"), "field(\"Name\").V = \"(Bob)\";");
     },
     {{"First", 1}}},
    {"ABlankSignatureFieldAddedLater",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(sealed_once(dir, s), "widget(\"Blank\", [10, 10, 200, 60]);");
     },
     {{"First", 1}}},
    {"AFontAddedWithoutASignature",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(
             sealed_once(dir, s),
             "form.DR = { Font: { Helv: doc.addObject({ Type: \"Font\", Subtype: \"Type1\", BaseFont: \"Helvetica\" }) } };");
     },
     {{"First", 1}}},
    {"CertifiedAgainstChangesThenValidationDataAdded",
     [](const TempDir &, Signers &) {
         Bytes certified = close_byte_range(mutool_update(make_pdf(1), certify(1)));
         return mutool_update(certified, kDssAdded);
     },
     {{"Certify", 1, Seal::Placeholder}}},
    {"CertifiedForFormsThenAnnotated",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(
             certified_then_sealed(dir, s, 2),
             "page(0).Annots.push(doc.addObject({ Type: \"Annot\", Subtype: \"Text\", Rect: [10, 10, 30, 30] }));");
     },
     {{"Certify", 1, Seal::Placeholder}, {"First", 1}}},

    // Clones of a genuine signature and signed fields without a signature.
    {"AFieldCloningTheFirstSealsSignature",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(sealed_once(dir, s),
                              "widget(\"Clone\", [50, 600, 300, 700], field(\"First\").get(\"V\"));");
     },
     {{"First", 1}, {"Clone", 1, Seal::NotASeal}}},
    {"AFieldWithACopyOfTheFirstSealsSignature",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(sealed_once(dir, s), R"JS(
var copy = doc.newDictionary();
field("First").V.forEach(function (key, value) { copy.put(key, value); });
widget("Copy", [50, 600, 300, 700], doc.addObject(copy));
)JS");
     },
     {{"First", 1}, {"Copy", 1, Seal::NotASeal}}},
    {"AFieldSignedWithoutSignatureBytes",
     [](const TempDir &dir, Signers &s) { return mutool_update(sealed_once(dir, s), kFakeSignedField); },
     {{"First", 1}, {"Fake", 1, Seal::NotASeal}}},
    {"AFieldWithADirectSignatureValue",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(sealed_once(dir, s), "widget(\"Fake\", [0, 0, 595, 842], { Type: \"Sig\" });");
     },
     {{"First", 1}, {"Fake", 1, Seal::NotASeal}}},
    {"CertifiedForFormsThenAFieldSignedWithoutSignatureBytes",
     [](const TempDir &dir, Signers &s) { return mutool_update(certified_then_sealed(dir, s, 2), kFakeSignedField); },
     {{"Certify", 1, Seal::Placeholder}, {"First", 1}, {"Fake", 1, Seal::NotASeal}}},
    {"CertifiedForAnnotationsThenAFieldSignedWithoutSignatureBytes",
     [](const TempDir &dir, Signers &s) { return mutool_update(certified_then_sealed(dir, s, 3), kFakeSignedField); },
     {{"Certify", 1, Seal::Placeholder}, {"First", 1}, {"Fake", 1, Seal::NotASeal}}},
    {"TwoSealsThenAFieldSignedWithoutSignatureBytes",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(signed_and_saved(dir, s.first, sealed_once(dir, s), "Second"), kFakeSignedField);
     },
     {{"First", 1}, {"Second", 1}, {"Fake", 1, Seal::NotASeal}}},

    // The seal's own appearance is frozen.
    {"TheSealsAppearanceReplaced",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(sealed_once(dir, s),
                              "field(\"First\").AP = { N: stream(\"BT /F1 24 Tf (VOID) Tj ET\", { Type: \"XObject\", "
                              "Subtype: \"Form\", BBox: [0, 0, 100, 100] }) };");
     },
     {{"First", 1}}},
    {"TheSealsAppearanceStateChanged",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(sealed_once(dir, s), "field(\"First\").AS = \"Off\";");
     },
     {{"First", 1}}},
    {"TheSealsAppearanceRewrittenInPlace",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(
             sealed_once(dir, s),
             "var b = new Buffer(); b.write(\"1 0 0 rg 0 0 90 90 re f\"); field(\"First\").AP.N.writeStream(b);");
     },
     {{"First", 1}}},

    // Shadow attacks: prepared before signing, carried out after.
    {"AnOpenFieldsAppearanceTheImageAlsoDrawsRewritten",
     [](const TempDir &dir, Signers &s) {
         Bytes prepared = mutool_update(mutool_update(make_pdf(1), kOpenTextField), kSharedAppearance);
         return mutool_update(
             signed_and_saved(dir, s.first, prepared, "First"),
             "field(\"Name\").V = \"(Bob)\";\n"
             "var b = new Buffer(); b.write(\"1 0 0 rg 0 0 100 20 re f\"); field(\"Name\").AP.N.writeStream(b);\n");
     },
     {{"First", 1}}},
    // The field changes only its appearance state; its value, also drawn by
    // the page, is rewritten in place.
    {"AnOpenFieldsValueThePageDrawsRewritten",
     [](const TempDir &dir, Signers &s) {
         Bytes prepared = mutool_update(mutool_update(make_pdf(1), kOpenTextField),
                                        std::string(kSharedAppearance) + "field(\"Name\").V = field(\"Name\").AP.N;");
         return mutool_update(
             signed_and_saved(dir, s.first, prepared, "First"),
             "field(\"Name\").AS = \"On\";\n"
             "var b = new Buffer(); b.write(\"1 0 0 rg 0 0 100 20 re f\"); field(\"Name\").V.writeStream(b);");
     },
     {{"First", 1}}},
    // Bytes of the same length under the same dictionary.
    {"AContentStreamCarryingAFieldTypeRewritten",
     [](const TempDir &dir, Signers &s) {
         const int contents = std::stoi(mutool_print(make_pdf(1), kFirstContents));
         Bytes prepared =
             append_raw_update(make_pdf(1),
                               RawUpdate{.objects = {{contents, paint_stream("0 0 1 rg 0 0 9 9 re f", "/FT /Tx")}}});
         return append_raw_update(signed_and_saved(dir, s.first, prepared, "First"),
                                  RawUpdate{.objects = {{contents, paint_stream("1 0 0 rg 0 0 9 9 re f", "/FT /Tx")}}});
     },
     {{"First", 1}}},
    // MuPDF's writer drops objects typed /XRef: this one is written by hand.
    {"AContentStreamTypedAsACrossReferenceStreamRewritten",
     [](const TempDir &dir, Signers &s) {
         const int contents = std::stoi(mutool_print(make_pdf(1), kFirstContents));
         Bytes prepared =
             append_raw_update(make_pdf(1), RawUpdate{.objects = {{contents, paint_stream("0 0 1 rg 0 0 9 9 re f",
                                                                                          "/Type /XRef")}}});
         return append_raw_update(signed_and_saved(dir, s.first, prepared, "First"),
                                  RawUpdate{
                                      .objects = {{contents, paint_stream("1 0 0 rg 0 0 9 9 re f", "/Type /XRef")}}});
     },
     {{"First", 1}}},
    {"AnOpenFieldsAppearanceChangedWithoutItsValue",
     [](const TempDir &dir, Signers &s) {
         Bytes prepared = mutool_update(make_pdf(1), kOpenTextField);
         return mutool_update(signed_and_saved(dir, s.first, prepared, "First"),
                              "field(\"Name\").AP = { N: stream(\"1 1 1 rg 0 0 100 20 re f\", { Type: \"XObject\", "
                              "Subtype: \"Form\", BBox: [0, 0, 100, 20] }) };");
     },
     {{"First", 1}}},

    // The chain of sections and readers' repairs.
    // The seal's revision is no longer the document's: no seal of it.
    {"AnUpdateWhosePrevSkipsTheSignedRevision",
     [](const TempDir &dir, Signers &s) {
         Bytes sealed = sealed_once(dir, s);
         std::vector<long long> sections = startxref_offsets(sealed);
         RawUpdate update{.objects = {}, .prev = sections.front()};
         for (const auto &[num, offset] : section_entries(sealed, sections.back()))
             update.objects.push_back({num, "", true, offset});
         return append_raw_update(sealed, update);
     },
     {{"First", 1, Seal::NotASeal}}},
    {"ALaterSectionWithAWrongOffsetAndALooseRedefinition",
     [](const TempDir &dir, Signers &s) { return with_wrong_offset_and_loose_redefinition(sealed_once(dir, s)); },
     {{"First", 1}}},
};

// Allowances lent to what they do not cover. A document prepared before
// its seal: its information dictionary, a form XObject the page draws, and
// the page's font dictionary shared with /AcroForm /DR.
const char kPreparedShapes[] = R"JS(
var resources = page(0).Resources;
if (!resources.XObject)
    resources.XObject = {};
resources.XObject.Fm9 = stream("0 0 1 rg 0 0 50 50 re f", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 50, 50] });
page(0).Contents = [page(0).Contents, stream("q 1 0 0 1 300 300 cm /Fm9 Do Q")];
if (!resources.Font.isIndirect())
    resources.Font = doc.addObject(resources.Font);
form.DR = { Font: resources.Font };
)JS";

// What a later revision may reach of the sealed document, as a script's
// expression, and how it rewrites it.
struct Target {
    const char *name;
    const char *expression;
    const char *rewrite; // applied to `t`
};

const char kRewriteStream[] = "var b = new Buffer(); b.write(\"1 0 0 rg 0 0 595 842 re f\"); t.writeStream(b);";

const Target kTargets[] = {
    {"PageContents", "(page(0).Contents.isArray() ? page(0).Contents[0] : page(0).Contents)", kRewriteStream},
    {"Font", "(function () { var f; page(0).Resources.Font.forEach(function (k, v) { if (!f) f = v; }); return f; })()",
     "t.Encoding = { Type: \"Encoding\", Differences: [49, \"nine\"] };"},
    {"FormXObject", "page(0).Resources.XObject.Fm9", kRewriteStream},
    {"SealAppearance", "field(\"First\").AP.N", kRewriteStream},
    {"SealSignatureDictionary", "field(\"First\").V", "t.M = \"(D:20991231000000Z)\"; t.Reason = \"(Forged)\";"},
    {"Information", "doc.getTrailer().Info", "t.Title = \"(Forged)\";"},
};

Bytes prepared_document()
{
    return mutool_update(append_edit(make_pdf(1), PdfEdit{.info_title = "Contract"}), kPreparedShapes);
}

// The prepared document sealed once, or certified with /P p first.
Bytes prepared_and_sealed(const TempDir &dir, Signers &s, int p)
{
    Bytes prepared = prepared_document();
    if (p)
        prepared = close_byte_range(mutool_update(prepared, kOpenTextField + certify(p)));
    return signed_and_saved(dir, s.first, prepared, "First");
}

std::vector<Verdict> all_changed(int p)
{
    if (p)
        return {{"Certify", 1, Seal::Placeholder}, {"First", 1}};
    return {{"First", 1}};
}

// A revision gives the target a role of validation data (the DSS itself, or
// a certificate of it); the next rewrites it.
std::vector<ChangedCase> borrowed_roles()
{
    struct Shape {
        const char *name;
        const char *dss; // the catalog's /DSS around `t`
    };
    const Shape shapes[] = {{"AsTheDss", "t"}, {"AsACertificateOfTheDss", "doc.addObject({ Certs: [t] })"}};
    std::vector<ChangedCase> cases;
    for (int p : {0, 2, 3})
        for (const Shape &shape : shapes)
            for (const Target &target : kTargets) {
                if (p && (shape.dss != shapes[0].dss || std::string(target.name) == "Font"))
                    continue;
                const std::string prefix = std::string("var t = ") + target.expression + ";\n";
                const std::string give = prefix + "root.DSS = " + shape.dss + ";\n";
                const std::string rewrite = prefix + target.rewrite;
                cases.push_back({nullptr,
                                 [=](const TempDir &dir, Signers &s) {
                                     return mutool_update(mutool_update(prepared_and_sealed(dir, s, p), give), rewrite);
                                 },
                                 all_changed(p)});
                cases.back().label =
                    std::string(target.name) + shape.name + (p ? "AfterCertifyingP" + std::to_string(p) : "");
            }
    return cases;
}

const char kAddFontNine[] =
    "form.DR.Font.F9 = doc.addObject({ Type: \"Font\", Subtype: \"Type1\", BaseFont: \"Courier\" });\n";

Bytes garbage(const Bytes &)
{
    const unsigned char head[] = {0x30, 0x82, 0x01, 0x00, 0x06, 0x09, 0x2A, 0x86,
                                  0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    Bytes value(260, 0x5A);
    std::copy(std::begin(head), std::end(head), value.begin());
    return value;
}

// A signature over the whole page whose value does not verify, or does.
std::string covering_signature(const char *type, const char *subfilter)
{
    return std::string("widget(\"Late\", [0, 0, 595, 842], signature(\"") + type + "\", \"" + subfilter +
           "\", 4096));\n";
}

std::vector<ChangedCase> unsigned_signing_revisions()
{
    using Sign = std::function<Bytes(Signers &, const Bytes &)>;
    struct Late {
        const char *name;
        const char *type, *subfilter;
        Sign sign;
        int changed;
    };
    const Late lates[] = {
        {"GarbageValue", "Sig", "adbe.pkcs7.detached", [](Signers &, const Bytes &b) { return garbage(b); }, 1},
        {"Pkcs7OverOtherBytes", "Sig", "adbe.pkcs7.detached",
         [](Signers &s, const Bytes &) { return pkcs7_detached_signature(s.others().rsa, to_bytes("other")); }, 1},
        {"SealSignatureOverAnotherDigest", "Sig", "GM.sm2seal",
         [](Signers &s, const Bytes &) {
             const Sm2Key &key = s.second.key();
             return make_seal_signature(key, key.self_signed_certificate("Other"), openssl_sm3(to_bytes("other")));
         },
         1},
        {"TimeStampOverOtherBytes", "DocTimeStamp", "ETSI.RFC3161",
         [](Signers &s, const Bytes &) { return time_stamp_token(s.others().authority, to_bytes("other")); }, 1},
        {"GarbageTimeStamp", "DocTimeStamp", "ETSI.RFC3161", [](Signers &, const Bytes &b) { return garbage(b); }, 1},
        {"EcdsaPkcs7", "Sig", "adbe.pkcs7.detached",
         [](Signers &s, const Bytes &b) { return pkcs7_detached_signature(s.others().ecdsa, b); }, 0},
        {"RsaPkcs7", "Sig", "ETSI.CAdES.detached",
         [](Signers &s, const Bytes &b) { return pkcs7_detached_signature(s.others().rsa, b); }, 0},
    };
    std::vector<ChangedCase> cases;
    for (int p : {0, 2})
        for (const Late &late : lates) {
            const std::string script = covering_signature(late.type, late.subfilter);
            const Sign sign = late.sign;
            std::vector<Verdict> verdicts = {{"First", late.changed}};
            if (p)
                verdicts.insert(verdicts.begin(), {"Certify", late.changed, Seal::Placeholder});
            cases.push_back({nullptr,
                             [=](const TempDir &dir, Signers &s) {
                                 const Bytes base = p ? certified_then_sealed(dir, s, p) : sealed_once(dir, s);
                                 return close_and_sign(mutool_update(base, script),
                                                       [&](const Bytes &b) { return sign(s, b); });
                             },
                             verdicts});
            cases.back().label =
                std::string("ALaterSignatureWith") + late.name + (p ? "AfterCertifyingP" + std::to_string(p) : "");
        }
    return cases;
}

// mutool signs a signature field prepared before the seal with a PFX file
// (its PKCS#7 signature carries the certificate). MuPDF reserves the room of
// a trial signature: an ECDSA value longer than the trial's is not written,
// and the field is signed again.
Bytes signed_by_mutool(const TempDir &dir, Signers &s, const Credentials &credentials)
{
    Bytes form =
        make_pdf(PdfSpec{{PdfPage{}}, {PdfField{.name = "Second", .x0 = 300, .y0 = 500, .x1 = 400, .y1 = 600}}});
    Bytes sealed = signed_and_saved(dir, s.first, form, "First");
    const std::string num = mutool_print(sealed, "print(field(\"Second\").asIndirect());");
    const std::string in = dir.file("prepared.pdf"), out = dir.file("cosigned.pdf"), pfx = dir.file("cosigner.pfx");
    write_file(in, std::string(sealed.begin(), sealed.end()));
    write_pfx(pfx, credentials, "secret");
    for (int tries = 0; tries < 10; tries++) {
        const ProgramRun run = run_program({"/usr/bin/mutool", "sign", "-s", pfx, "-P", "secret", "-o", out, in,
                                            num.substr(0, num.find('\n'))});
        if (run.status != 0)
            throw std::runtime_error("mutool sign failed: " + run.output);
        const Bytes cosigned = to_bytes_of(out);
        const Bytes value = gap_signature(cosigned, last_byte_range(cosigned));
        if (!value.empty() && value[0] == 0x30)
            return cosigned;
    }
    throw std::runtime_error("mutool sign wrote no signature");
}

// poppler's pdfsig adds a signature field and signs it with a key of an NSS
// database made for the test from a PFX file. It lists the field in /Fields
// only when the form is an object of its own. Like MuPDF it reserves the
// room of a trial signature, and gives up when an ECDSA value is longer: it
// signs again.
Bytes signed_by_pdfsig(const TempDir &dir, Signers &s, const Credentials &credentials)
{
    Bytes sealed =
        signed_and_saved(dir, s.first, mutool_update(make_pdf(1), "root.AcroForm = doc.addObject(form);"), "First");
    const std::string in = dir.file("sealed.pdf"), out = dir.file("cosigned.pdf"), pfx = dir.file("cosigner.pfx");
    const std::string database = "sql:" + dir.file("nss");
    write_file(in, std::string(sealed.begin(), sealed.end()));
    write_pfx(pfx, credentials, "secret");
    std::filesystem::create_directory(dir.file("nss"));
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"/usr/bin/certutil", "-N", "-d", database, "--empty-password"},
          {"/usr/bin/pk12util", "-i", pfx, "-d", database, "-W", "secret"}}) {
        const ProgramRun run = run_program(command);
        if (run.status != 0)
            throw std::runtime_error(command[0] + " failed: " + run.output);
    }
    std::string output;
    for (int tries = 0; tries < 10; tries++) {
        const ProgramRun run = run_program({"/usr/bin/pdfsig", "-nssdir", database, "-nick", "signer", "-add-signature",
                                            "-new-signature-field-name", "Second", in, out});
        if (run.status == 0)
            return to_bytes_of(out);
        output = run.output;
    }
    throw std::runtime_error("pdfsig failed: " + output);
}

const ChangedCase kMoreCases[] = {
    {"ASecondSignatureByPdfsigWithRsa",
     [](const TempDir &dir, Signers &s) { return signed_by_pdfsig(dir, s, s.others().rsa); },
     {{"First", 0}, {"Second", 0, Seal::Placeholder}}},
    {"ASecondSignatureByPdfsigWithEcdsa",
     [](const TempDir &dir, Signers &s) { return signed_by_pdfsig(dir, s, s.others().ecdsa); },
     {{"First", 0}, {"Second", 0, Seal::Placeholder}}},
    // Other producers' second signatures.
    {"ASecondSignatureByMutoolWithRsa",
     [](const TempDir &dir, Signers &s) { return signed_by_mutool(dir, s, s.others().rsa); },
     {{"First", 0}, {"Second", 0, Seal::Placeholder}}},
    {"ASecondSignatureByMutoolWithEcdsa",
     [](const TempDir &dir, Signers &s) { return signed_by_mutool(dir, s, s.others().ecdsa); },
     {{"First", 0}, {"Second", 0, Seal::Placeholder}}},
    // The page's font dictionary is also /DR's: the fonts a revision adds
    // for its form show on the page.
    {"AFontAddedToADefaultFontDictionaryThePageSharesBesideValidationData",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(prepared_and_sealed(dir, s, 0), std::string(kDssAdded) + kAddFontNine);
     },
     {{"First", 1}}},
    {"AFontAddedToADefaultFontDictionaryThePageSharesBySigning",
     [](const TempDir &dir, Signers &s) {
         return close_and_sign(
             mutool_update(prepared_and_sealed(dir, s, 0),
                           std::string("widget(\"CoSigner\", [300, 600, 400, 650], signature(\"Sig\", "
                                       "\"adbe.pkcs7.detached\", 4096));\n") +
                               kAddFontNine),
             [&](const Bytes &b) { return pkcs7_detached_signature(s.others().rsa, b); });
     },
     {{"First", 1}}},
    {"AFontAddedToTheFormsOwnFontsBesideValidationData",
     [](const TempDir &dir, Signers &s) {
         Bytes prepared = mutool_update(make_pdf(1), "form.DR = { Font: doc.addObject({}) };");
         return mutool_update(signed_and_saved(dir, s.first, prepared, "First"), std::string(kDssAdded) + kAddFontNine);
     },
     {{"First", 1}}},
    // Validation data as other producers write it, revocation data and
    // per-signature entries included.
    {"ValidationDataWithRevocationAndPerSignatureEntries",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(prepared_and_sealed(dir, s, 0), R"JS(
var cert = stream("certificate"), ocsp = stream("ocsp response"), crl = stream("crl");
root.DSS = doc.addObject({ Type: "DSS", Certs: [cert], OCSPs: [ocsp], CRLs: doc.addObject([crl]),
    VRI: { ABCDEF: doc.addObject({ Type: "VRI", Cert: [cert], OCSP: [ocsp], CRL: [crl], TU: "(D:20260101000000Z)" }) } });
)JS");
     },
     {{"First", 0}}},
    {"ValidationDataWithAnotherKey",
     [](const TempDir &dir, Signers &s) {
         return mutool_update(prepared_and_sealed(dir, s, 0),
                              "root.DSS = doc.addObject({ Certs: [stream(\"certificate\")], Fonts: [] });");
     },
     {{"First", 1}}},
    // An annotation listed as a field does not take a field's value.
    {"ATextAnnotationListedAsAFieldFilled",
     [](const TempDir &dir, Signers &s) {
         Bytes prepared = mutool_update(make_pdf(1), R"JS(
var note = doc.addObject({ Type: "Annot", Subtype: "FreeText", T: "(Note)", Rect: [50, 700, 300, 750], P: page(0),
    AP: { N: stream("0 0 1 rg 0 0 250 50 re f", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 250, 50] }) } });
form.Fields.push(note);
page(0).Annots = [note];
)JS");
         return mutool_update(signed_and_saved(dir, s.first, prepared, "First"),
                              "field(\"Note\").V = \"(1,000,000 CNY)\";\n"
                              "field(\"Note\").AP = { N: stream(\"1 0 0 rg 0 0 250 50 re f\", { Type: \"XObject\", "
                              "Subtype: \"Form\", BBox: [0, 0, 250, 50] }) };");
     },
     {{"First", 1}}},
};

class ChangedAfterSigning : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(ChangedAfterSigning, VerificationAndBothListsAgree)
{
    const ChangedCase &c = GetParam();
    TempDir dir;
    Signers signers;
    const std::string path = dir.file("case.pdf");
    const Bytes pdf = c.build(dir, signers);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(pdf.data()), std::streamsize(pdf.size()));

    Document core(path);
    std::vector<sign_info> listed = core.list();
    viewer_session *viewer = VelinDllInit("ChangedAfterSigning");
    VelinDllOpen(viewer, nullptr, path.c_str());
    for (const Verdict &v : c.verdicts) {
        SCOPED_TRACE(v.field);
        FakeSigner &signer = signers.at(v.signer);
        int status = -1;
        verify_result verified = core.verify(signer, v.field, &status);
        ASSERT_EQ(status, 0);
        if (v.seal == Seal::Genuine) {
            EXPECT_EQ(verified.digest_result, 0);
        } else if (v.seal == Seal::NotASeal) {
            EXPECT_EQ(verified.digest_result, kDigestFailure);
        }
        EXPECT_EQ(verified.changed, v.changed);
        auto record = std::find_if(listed.begin(), listed.end(), [&](const sign_info &r) { return v.field == r.name; });
        ASSERT_NE(record, listed.end());
        EXPECT_EQ(record->verify.changed, v.changed) << "dllVelinMSignList";
        sign_info got{};
        ASSERT_EQ(dllVelinMSignGet(core.get(), v.field.c_str(), &got), 1);
        EXPECT_EQ(got.verify.changed, v.changed) << "dllVelinMSignGet";

        signer_params params = signer.params();
        verify_result viewed{};
        ASSERT_EQ(VelinDllSignVerify(viewer, "SM2SM3-QEL", &params, v.field.c_str(), &viewed), 0);
        EXPECT_EQ(viewed.changed, v.changed) << "VelinDllSignVerify";
        EXPECT_EQ(VelinDllGetSignatureContentStat(viewer, v.field.c_str()), v.changed);
    }
    VelinDllClose(viewer);
    VelinDllExit(&viewer);
}

std::string case_name(const ::testing::TestParamInfo<ChangedCase> &info)
{
    return info.param.name ? std::string(info.param.name) : info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedAfterSigning, ::testing::ValuesIn(kCases), case_name);
INSTANTIATE_TEST_SUITE_P(MoreCases, ChangedAfterSigning, ::testing::ValuesIn(kMoreCases), case_name);
INSTANTIATE_TEST_SUITE_P(BorrowedRoles, ChangedAfterSigning, ::testing::ValuesIn(borrowed_roles()), case_name);
INSTANTIATE_TEST_SUITE_P(UnsignedSigningRevisions, ChangedAfterSigning,
                         ::testing::ValuesIn(unsigned_signing_revisions()), case_name);

// A file whose later section needs repair reads as changed before and after
// its pages are drawn (drawing repairs it and shows other content).
TEST(ChangedAfterSigningRepair, DrawingThePageChangesNoVerdict)
{
    TempDir dir;
    Signers signers;
    const Bytes forged = with_wrong_offset_and_loose_redefinition(sealed_once(dir, signers));
    const std::string path = dir.file("forged.pdf");
    write_file(path, std::string(forged.begin(), forged.end()));

    Document core(path);
    EXPECT_EQ(core.verify(signers.first, "First").changed, 1);
    ASSERT_EQ(dllVelinMSavePageAs(core.get(), 1, dir.file("page.png").c_str(), 72, 0, nullptr, nullptr), 0);
    EXPECT_EQ(core.verify(signers.first, "First").changed, 1);
    EXPECT_EQ(core.list().at(0).verify.changed, 1);
}

// A signature field whose /Lock says /P 1 forbids any change after it is
// signed: no further seal is made, and a later revision is a change.
TEST(ChangedAfterSigningLock, ASignatureLockingEveryChangeRefusesFurtherSeals)
{
    TempDir dir;
    Signers signers;
    Bytes prepared = mutool_update(make_pdf(1), std::string(kOpenTextField) + R"JS(
var locked = doc.addObject({ Type: "Annot", Subtype: "Widget", FT: "Sig", T: "(Locked)", F: 4, Rect: [100, 100, 200, 200],
    P: page(0), Lock: { Type: "SigFieldLock", Action: "Include", Fields: [], P: 1 } });
form.Fields.push(locked);
page(0).Annots.push(locked);
)JS");
    Bytes sealed = signed_and_saved(dir, signers.first, prepared, "Locked");

    Document again(sealed);
    EXPECT_EQ(dllVelinMCanDoSign(again.get()), SIGNING_FORBIDDEN);
    EXPECT_NE(again.sign(signers.first, "Later"), 0);

    Document filled(mutool_update(sealed, "field(\"Name\").V = \"(Bob)\";"));
    EXPECT_EQ(filled.verify(signers.first, "Locked").changed, 1);
}

} // namespace
} // namespace qel::test
