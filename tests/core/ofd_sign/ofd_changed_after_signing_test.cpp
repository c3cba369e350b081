// Whether an OFD seal counts its document as changed: packages sealed by our
// core (or by hand, as older versions and other producers seal them), then
// altered by hand the way a forger would, each seal judged by verification
// and the list of the headless library and by verification and the content
// state of the viewer library, which must all agree.
#include "core/include/dllVelinM.h"
#include "viewer/include/VelinDLL.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"
#include "ofd_package_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace qel::test {
namespace {

constexpr const char *kMethod = "SM2SM3-QEL";
constexpr const char *kSm3 = "1.2.156.10197.1.401";

struct Env {
    TempDir dir;
    FakeSigner signers[2]{FakeSigner(), FakeSigner("cn=Second Signer,o=Other Org,c=CN")};
    std::string seal = dir.file("seal.png");
};

std::string resources(const std::string &inner)
{
    return "<?xml version=\"1.0\"?><ofd:Res xmlns:ofd=\"" + std::string(kOfdNamespace) + "\" BaseLoc=\"Res\">" + inner +
           "</ofd:Res>";
}

std::string page_xml(const std::string &layer_id)
{
    return ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"" + layer_id + "\"/></ofd:Content>");
}

const std::string kDocumentRes = "Doc_0/DocumentRes.xml";

// Two pages with everything a reader draws them with: a font file, an
// image, a template, and, with extras, an annotation list with a page's
// annotation file and an attachment list with its file.
OfdFixture document(bool extras = true)
{
    OfdFixture f = OfdFixture::a4(2);
    std::string document = f.entry("Doc_0/Document.xml");
    document.insert(document.find("</ofd:CommonData>"),
                    "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes><ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>"
                    "<ofd:TemplatePage ID=\"9\" BaseLoc=\"Tpls/Tpl_0/Content.xml\"/>");
    if (extras)
        document.insert(document.find("</ofd:Document>"), "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>"
                                                          "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>");
    f.set("Doc_0/Document.xml", document)
        .set("Doc_0/PublicRes.xml", resources("<ofd:Fonts><ofd:Font ID=\"2\" FontName=\"Ours\">"
                                              "<ofd:FontFile>ours.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>"))
        .set(kDocumentRes, resources("<ofd:MultiMedias><ofd:MultiMedia ID=\"3\" Type=\"Image\">"
                                     "<ofd:MediaFile>stamp.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>"))
        .set("Doc_0/Res/ours.ttf", "font bytes")
        .set("Doc_0/Res/stamp.png", "image bytes")
        .set("Doc_0/Tpls/Tpl_0/Content.xml", page_xml("5"));
    if (extras)
        f.set("Doc_0/Annots/Annotations.xml",
              ofd_part_xml("Annotations",
                           "<ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc></ofd:Page>"))
            .set("Doc_0/Annots/Page_0/Annotation.xml",
                 ofd_part_xml("PageAnnot", "<ofd:Annot ID=\"20\" Type=\"Stamp\"/>"))
            .set("Doc_0/Attachs/Attachments.xml",
                 ofd_part_xml("Attachments",
                              "<ofd:Attachment ID=\"30\" Name=\"terms\"><ofd:FileLoc>terms.txt</ofd:FileLoc>"
                              "</ofd:Attachment>"))
            .set("Doc_0/Attachs/terms.txt", "pay 100");
    return f;
}

struct Seal {
    int page;
    int signer;
    bool across = false; // pages 1 and 2, over the right edge
};

// The fixture sealed by our core, saved after each seal; seals are named
// by their IDs 1, 2, ... (a seal across two pages takes two).
std::string sealed(Env &e, const OfdFixture &f, const std::vector<Seal> &seals)
{
    const std::string path = e.dir.file("sealed.ofd");
    f.write(path);
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    int n = 0;
    for (const Seal &seal : seals) {
        signer_params params = e.signers[seal.signer].params();
        const std::string name = "seal" + std::to_string(n++);
        const int made = seal.across ? dllVelinMSignAcrossDo(session, kMethod, &params, nullptr, 1, 2,
                                                             {190, 100, 230, 140}, name.c_str(), e.seal.c_str())
                                     : dllVelinMSignDo(session, kMethod, &params, nullptr, seal.page, {10, 20, 50, 60},
                                                       name.c_str(), e.seal.c_str());
        if (made != 0 || dllVelinMSaveX(session, path.c_str(), 0) != 0)
            throw std::runtime_error("could not seal " + name);
    }
    dllVelinMClose(session);
    dllVelinMExit(&session);
    return path;
}

// The package at path changed entry by entry.
std::string altered(Env &e, const std::string &path, const std::function<void(OfdFixture &)> &change)
{
    OfdFixture f = fixture_from(path);
    change(f);
    const std::string out = e.dir.file("altered.ofd");
    f.write(out);
    return out;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no " + from);
    return text.replace(at, from.size(), to);
}

// A seal of ID 1 made as older versions of ours and other producers make
// them: references to the named entries only, no copy of OFD.xml.
OfdFixture &hand_sealed(OfdFixture &f, const Sm2Key &key, const std::vector<std::string> &names,
                        const std::string &check_method = kSm3)
{
    std::string references;
    for (const std::string &name : names)
        references += "<ofd:Reference FileRef=\"/" + name + "\"><ofd:CheckValue>" +
                      base64(openssl_sm3(to_bytes(f.entry(name)))) + "</ofd:CheckValue></ofd:Reference>";
    const std::string xml =
        ofd_part_xml("Signature",
                     "<ofd:SignedInfo><ofd:Provider ProviderName=\"Other\"/>"
                     "<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
                     "<ofd:SignatureDateTime>20240102030405Z</ofd:SignatureDateTime>"
                     "<ofd:References CheckMethod=\"" +
                         check_method + "\">" + references +
                         "</ofd:References>"
                         "<ofd:StampAnnot ID=\"2\" PageRef=\"1\" Boundary=\"10 20 40 40\"/></ofd:SignedInfo>"
                         "<ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue>");
    const Bytes value = key.sign_digest(openssl_sm3(to_bytes(xml)));
    return f.set("Doc_0/Signs/Sign_0/Signature.xml", xml)
        .set("Doc_0/Signs/Sign_0/SignedValue.dat", std::string(value.begin(), value.end()))
        .set("Doc_0/Signs/Signatures.xml",
             ofd_part_xml("Signatures", "<ofd:MaxSignId>1</ofd:MaxSignId>"
                                        "<ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/>"))
        .set("OFD.xml", replaced(f.entry("OFD.xml"), "</ofd:DocBody>",
                                 "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
}

// What the older signer referenced: Document.xml, resources, pages,
// template, font and image.
const std::vector<std::string> kOlderReferences = {"Doc_0/Document.xml",
                                                   "Doc_0/PublicRes.xml",
                                                   kDocumentRes,
                                                   "Doc_0/Pages/Page_0/Content.xml",
                                                   "Doc_0/Pages/Page_1/Content.xml",
                                                   "Doc_0/Tpls/Tpl_0/Content.xml",
                                                   "Doc_0/Res/ours.ttf",
                                                   "Doc_0/Res/stamp.png"};

// A second DocBody that draws the signed page files with resources of its
// own: another image under the same ID.
void add_body_over_the_signed_pages(OfdFixture &f, bool first)
{
    f.set("Doc_1/Document.xml",
          ofd_part_xml("Document", "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                   "</ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes>"
                                   "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>"
                                   "<ofd:TemplatePage ID=\"9\" BaseLoc=\"Tpls/Tpl_0/Content.xml\"/></ofd:CommonData>"
                                   "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"/Doc_0/Pages/Page_0/Content.xml\"/>"
                                   "<ofd:Page ID=\"2\" BaseLoc=\"/Doc_0/Pages/Page_1/Content.xml\"/></ofd:Pages>"))
        .set("Doc_1/PublicRes.xml", f.entry("Doc_0/PublicRes.xml"))
        .set("Doc_1/DocumentRes.xml", f.entry(kDocumentRes))
        .set("Doc_1/Res/ours.ttf", "font bytes")
        .set("Doc_1/Res/stamp.png", "another image")
        .set("Doc_1/Tpls/Tpl_0/Content.xml", page_xml("5"));
    const std::string body = "<ofd:DocBody><ofd:DocRoot>Doc_1/Document.xml</ofd:DocRoot></ofd:DocBody>";
    std::string entry = f.entry("OFD.xml");
    entry.insert(first ? entry.find("<ofd:DocBody>") : entry.rfind("</ofd:OFD>"), body);
    f.set("OFD.xml", entry);
}

// Two bodies, the first sealed by an older seal that covers both; with
// swap the sealed body comes second in OFD.xml.
std::string two_bodies_sealed(Env &e, bool swap)
{
    OfdFixture f = document(false);
    add_body_over_the_signed_pages(f, false);
    std::vector<std::string> names = kOlderReferences;
    names.insert(names.end(), {"Doc_1/Document.xml", "Doc_1/PublicRes.xml", "Doc_1/DocumentRes.xml",
                               "Doc_1/Res/ours.ttf", "Doc_1/Res/stamp.png", "Doc_1/Tpls/Tpl_0/Content.xml"});
    hand_sealed(f, e.signers[0].key(), names);
    if (swap) {
        const std::string body = "<ofd:DocBody><ofd:DocRoot>Doc_1/Document.xml</ofd:DocRoot></ofd:DocBody>";
        std::string entry = replaced(f.entry("OFD.xml"), body, "");
        f.set("OFD.xml", entry.insert(entry.find("<ofd:DocBody>"), body));
    }
    const std::string path = e.dir.file("bodies.ofd");
    f.write(path);
    return path;
}

// A part the document declares, missing when another producer sealed it
// (so no reference names it), added later with those bytes.
std::string missing_when_sealed(Env &e, const std::string &name, const std::string &bytes)
{
    OfdFixture f = document(false);
    f.remove(name);
    std::vector<std::string> names = kOlderReferences;
    std::erase(names, name);
    hand_sealed(f, e.signers[0].key(), names).set(name, bytes);
    const std::string path = e.dir.file("older.ofd");
    f.write(path);
    return path;
}

struct Verdict {
    std::string id;
    int changed;
    int signer = 0;
    int verified = 0; // the verify calls' result
};

struct OfdCase {
    const char *name;
    std::function<std::string(Env &)> build;
    std::vector<Verdict> verdicts;
};

const OfdCase kCases[] = {
    // Legitimate: no change.
    {"Sealed",
     [](Env &e) {
         return sealed(e, document(), {{1, 0}});
     },
     {{"1", 0}}},
    {"ASecondSealByAnotherKey",
     [](Env &e) {
         return sealed(e, document(), {{1, 0}, {2, 1}});
     },
     {{"1", 0}, {"2", 0, 1}}},
    {"ASealAcrossPagesThenAnother",
     [](Env &e) {
         return sealed(e, document(), {{0, 0, true}, {2, 1}});
     },
     {{"1", 0}, {"2", 0}, {"3", 0, 1}}},
    {"TheLaterOfTwoSealsCleared",
     [](Env &e) {
         const std::string path = sealed(e, document(), {{1, 0}, {2, 1}});
         core_session *session = dllVelinMInit();
         dllVelinMOpen(session, path.c_str());
         const bool saved = dllVelinMSignClear(session, "2") == 0 && dllVelinMSaveX(session, path.c_str(), 0) == 0;
         dllVelinMClose(session);
         dllVelinMExit(&session);
         if (!saved)
             throw std::runtime_error("could not clear");
         return path;
     },
     {{"1", 0}}},
    {"OfdXmlWrittenAnotherWay",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}), [](OfdFixture &f) {
             std::string entry = replaced(f.entry("OFD.xml"), "<ofd:DocBody>", "\n  <ofd:DocBody >\n    ");
             f.set("OFD.xml", replaced(entry, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version='1.0'?>"));
         });
     },
     {{"1", 0}}},
    {"OlderSealUntouched",
     [](Env &e) {
         OfdFixture f = document(false);
         const std::string path = e.dir.file("older.ofd");
         hand_sealed(f, e.signers[0].key(), kOlderReferences).write(path);
         return path;
     },
     {{"1", 0}}},

    // What the pages are drawn with is no longer what was signed.
    {"ANewFirstDocBodyOverTheSignedPages",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}),
                        [](OfdFixture &f) { add_body_over_the_signed_pages(f, true); });
     },
     {{"1", 1}}},
    {"ANewLastDocBodyOverTheSignedPages",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}),
                        [](OfdFixture &f) { add_body_over_the_signed_pages(f, false); });
     },
     {{"1", 1}}},
    {"ANewLastDocBodyUnderAnOlderSeal",
     [](Env &e) {
         OfdFixture f = document(false);
         hand_sealed(f, e.signers[0].key(), kOlderReferences);
         add_body_over_the_signed_pages(f, false);
         const std::string path = e.dir.file("older.ofd");
         f.write(path);
         return path;
     },
     {{"1", 1}}},
    // Other readers show the first DocBody only: a seal of another body is
    // not on what they show.
    {"TwoBodiesAnOlderSealCovers", [](Env &e) { return two_bodies_sealed(e, false); }, {{"1", 0}}},
    {"TheSealedBodyMovedSecond", [](Env &e) { return two_bodies_sealed(e, true); }, {{"1", 1}}},
    {"ImageSwapped",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}),
                        [](OfdFixture &f) { f.set("Doc_0/Res/stamp.png", "other"); });
     },
     {{"1", 1}}},
    // Declared but missing when sealed (by another producer), added later.
    {"ATemplateMissingWhenSealedAddedLater",
     [](Env &e) { return missing_when_sealed(e, "Doc_0/Tpls/Tpl_0/Content.xml", page_xml("6")); },
     {{"1", 1}}},
    {"AnImageMissingWhenSealedAddedLater",
     [](Env &e) { return missing_when_sealed(e, "Doc_0/Res/stamp.png", "added"); },
     {{"1", 1}}},
    {"AFontMissingWhenSealedAddedLater",
     [](Env &e) { return missing_when_sealed(e, "Doc_0/Res/ours.ttf", "added"); },
     {{"1", 1}}},
    // An older seal never covered annotations: what readers draw over the
    // page is not what was signed.
    {"AnnotationsAnOlderSealDoesNotCover",
     [](Env &e) {
         OfdFixture f = document();
         const std::string path = e.dir.file("older.ofd");
         hand_sealed(f, e.signers[0].key(), kOlderReferences).write(path);
         return path;
     },
     {{"1", 1}}},
    {"AnnotationFileChanged",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}), [](OfdFixture &f) {
             f.set("Doc_0/Annots/Page_0/Annotation.xml",
                   ofd_part_xml("PageAnnot", "<ofd:Annot ID=\"20\" Type=\"Watermark\"/>"));
         });
     },
     {{"1", 1}}},
    {"AttachmentChanged",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}),
                        [](OfdFixture &f) { f.set("Doc_0/Attachs/terms.txt", "pay 900"); });
     },
     {{"1", 1}}},
    {"AttachmentListChanged",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}), [](OfdFixture &f) {
             f.set("Doc_0/Attachs/Attachments.xml",
                   replaced(f.entry("Doc_0/Attachs/Attachments.xml"), "terms.txt", "other.txt"))
                 .set("Doc_0/Attachs/other.txt", "pay 900");
         });
     },
     {{"1", 1}}},
    {"DocInfoChanged",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}), [](OfdFixture &f) {
             f.set("OFD.xml", replaced(f.entry("OFD.xml"), "<ofd:DocID>fixture</ofd:DocID>",
                                       "<ofd:DocID>fixture</ofd:DocID><ofd:Title>Paid</ofd:Title>"));
         });
     },
     {{"1", 1}}},
    {"AFileAddedThatNothingShows",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}),
                        [](OfdFixture &f) { f.set("Doc_0/Extra/notes.xml", page_xml("7")); });
     },
     {{"1", 1}}},
    {"AnUnlistedSignatureFileAdded",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}), [](OfdFixture &f) {
             f.set("Doc_0/Signs/Sign_7/Signature.xml", f.entry("Doc_0/Signs/Sign_0/Signature.xml"));
         });
     },
     {{"1", 1}}},
    // The first seal's list entry taken away, its files kept: the second
    // seal covered them.
    {"AnEarlierSealUnlisted",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}, {2, 1}}), [](OfdFixture &f) {
             f.set("Doc_0/Signs/Signatures.xml",
                   replaced(f.entry("Doc_0/Signs/Signatures.xml"),
                            "<ofd:Signature ID=\"1\" BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\" />", ""));
         });
     },
     {{"2", 1, 1}}},
    {"AnEarlierSealRemovedWithItsFiles",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}, {2, 1}}), [](OfdFixture &f) {
             f.set("Doc_0/Signs/Signatures.xml",
                   replaced(f.entry("Doc_0/Signs/Signatures.xml"),
                            "<ofd:Signature ID=\"1\" BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\" />", ""))
                 .remove("Doc_0/Signs/Sign_0/Signature.xml")
                 .remove("Doc_0/Signs/Sign_0/SignedValue.dat")
                 .remove("Doc_0/Signs/Sign_0/SignedOFD.xml");
         });
     },
     {{"2", 1, 1}}},

    // References made with a digest we do not make cannot be checked.
    {"ReferencesInAnotherDigest",
     [](Env &e) {
         OfdFixture f = document(false);
         const std::string path = e.dir.file("older.ofd");
         hand_sealed(f, e.signers[0].key(), kOlderReferences, "1.2.840.113549.2.5").write(path);
         return path;
     },
     {{"1", 1, 0, -1}}},
};

class OfdChangedAfterSigning : public ::testing::TestWithParam<OfdCase> {};

TEST_P(OfdChangedAfterSigning, VerificationBothListsAndTheContentStateAgree)
{
    const OfdCase &c = GetParam();
    Env e;
    const std::vector<unsigned char> red(90 * 90 * 3, 200);
    ASSERT_EQ(write_pixels_png(e.seal.c_str(), 90, 90, 3, red.data(), 0), 0);
    const std::string path = c.build(e);

    core_session *core = dllVelinMInit();
    dllVelinMOpen(core, path.c_str());
    const int count = dllVelinMSignList(core, nullptr);
    ASSERT_GT(count, 0);
    std::vector<sign_info> listed(static_cast<size_t>(count));
    ASSERT_EQ(dllVelinMSignList(core, listed.data()), count);
    viewer_session *viewer = VelinDllInit("OfdChangedAfterSigning");
    ASSERT_EQ(VelinDllOpen(viewer, nullptr, path.c_str()), 0);
    for (const Verdict &v : c.verdicts) {
        SCOPED_TRACE("seal " + v.id);
        auto record = std::find_if(listed.begin(), listed.end(), [&](const sign_info &r) { return v.id == r.name; });
        ASSERT_NE(record, listed.end());
        EXPECT_EQ(record->verify.changed, v.changed) << "dllVelinMSignList";

        signer_params params = e.signers[v.signer].params();
        verify_result verified{};
        EXPECT_EQ(dllVelinMSignVerify(core, kMethod, &params, v.id.c_str(), &verified), v.verified);
        EXPECT_EQ(verified.changed, v.changed) << "dllVelinMSignVerify";
        EXPECT_EQ(verified.digest_result, v.changed ? 7 : 0);

        verify_result viewed{};
        EXPECT_EQ(VelinDllSignVerify(viewer, kMethod, &params, v.id.c_str(), &viewed), v.verified);
        EXPECT_EQ(viewed.changed, v.changed) << "VelinDllSignVerify";
        EXPECT_EQ(VelinDllGetSignatureContentStat(viewer, v.id.c_str()), v.changed);
    }
    VelinDllClose(viewer);
    VelinDllExit(&viewer);
    dllVelinMClose(core);
    dllVelinMExit(&core);
}

INSTANTIATE_TEST_SUITE_P(Cases, OfdChangedAfterSigning, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace qel::test
