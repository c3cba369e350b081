// Whether an OFD seal counts its document as changed: packages sealed by our
// core (or by hand, as older versions and other producers seal them), then
// altered by hand the way a forger would, each seal judged by verification
// and the list of the headless library and by verification and the content
// state of the viewer library, which must all agree. A package that another
// ZIP reader would read otherwise is refused by every open, with the reason.
#include "core/include/qel_core.h"
#include "viewer/include/qel_viewer.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_image.h"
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

// The package at path read by its central directory and laid out anew by
// another writer, in form, then changed byte by byte.
std::string rezipped(
    Env &e, const std::string &path, ZipForm form, const std::function<void(ZipImage &)> &change = [](ZipImage &) {})
{
    ZipImage image = zip_image(zip_entries(read_file(path)), form);
    change(image);
    const std::string out = e.dir.file("rezipped.ofd");
    write_file(out, image.bytes());
    return out;
}

// In the archive comment, a directory of its own closed by an end record
// that ends the file: a reader that takes the last end record finds it and
// reads the first page from a forged entry, also in the comment, and every
// other entry where the real directory has it.
void forged_directory_in_comment(ZipImage &image)
{
    const std::string real = image.bytes();
    const uint32_t offset = get32(real, real.size() - 6), size = get32(real, real.size() - 10);
    const auto comment_start = static_cast<uint32_t>(real.size());
    ZipImage::Part page = zip_part("Doc_0/Pages/Page_0/Content.xml", page_xml("666"));
    std::string directory;
    unsigned count = 0;
    for (uint32_t at = offset; at < offset + size; count++) {
        const uint32_t length = 46 + get16(real, at + 28) + get16(real, at + 30) + get16(real, at + 32);
        std::string record = real.substr(at, length);
        if (record.substr(46, get16(real, at + 28)) == "Doc_0/Pages/Page_0/Content.xml") {
            record = page.central;
            put32(record, 42, comment_start);
        }
        directory += record;
        at += length;
    }
    std::string end(22, '\0');
    put32(end, 0, 0x06054b50);
    put16(end, 8, count);
    put16(end, 10, count);
    put32(end, 12, static_cast<uint32_t>(directory.size()));
    put32(end, 16, comment_start + static_cast<uint32_t>(page.local.size() + page.data.size()));
    image.comment = page.local + page.data + directory + end;
}

// A forged package whose page says otherwise.
std::string forged_package()
{
    return OfdFixture::a4(2).set("Doc_0/Pages/Page_0/Content.xml", page_xml("666")).zip();
}

std::string der(unsigned char tag, const std::string &content)
{
    std::string out(1, static_cast<char>(tag));
    if (content.size() < 0x80)
        out += static_cast<char>(content.size());
    else {
        out += static_cast<char>(0x82);
        out += static_cast<char>(content.size() >> 8);
        out += static_cast<char>(content.size() & 0xFF);
    }
    return out + content;
}

// The shape of a seal signature that says it signed digest; its own
// signature is not one.
std::string seal_value_over(const Bytes &digest)
{
    const std::string tbs = der(0x02, "\x04") + der(0x30, "") + der(0x18, "20240102030405Z") +
                            der(0x03, std::string(1, '\0') + std::string(digest.begin(), digest.end())) + der(0x16, "");
    return der(0x30, der(0x30, tbs) + der(0x04, "cert") + der(0x06, "\x2a") + der(0x03, std::string(9, '\0')));
}

enum class FakeValue { Listed, WithWrongReferences, SealSignatureOfAnotherXml };

// A seal listed as ID 9 whose value is the entry at value_path, set to
// value: a list entry alone, with a Signature.xml whose references do not
// match, or whose value is a seal signature of another Signature.xml.
void add_fake_seal(OfdFixture &f, FakeValue kind, const std::string &value_path, std::string value)
{
    const std::string xml_path = "Doc_0/Signs/Sign_8/Signature.xml";
    const std::string check = kind == FakeValue::WithWrongReferences
                                  ? base64(openssl_sm3(to_bytes("other")))
                                  : base64(openssl_sm3(to_bytes(f.entry("Doc_0/Document.xml"))));
    f.set(xml_path,
          ofd_part_xml("Signature", "<ofd:SignedInfo><ofd:References CheckMethod=\"" + std::string(kSm3) +
                                        "\"><ofd:Reference FileRef=\"/Doc_0/Document.xml\"><ofd:CheckValue>" + check +
                                        "</ofd:CheckValue></ofd:Reference></ofd:References>"
                                        "</ofd:SignedInfo><ofd:SignedValue>/" +
                                        value_path + "</ofd:SignedValue>"));
    if (kind == FakeValue::SealSignatureOfAnotherXml)
        value = seal_value_over(openssl_sm3(to_bytes("another Signature.xml")));
    f.set(value_path, value);
    f.set("Doc_0/Signs/Signatures.xml",
          replaced(f.entry("Doc_0/Signs/Signatures.xml"), "</ofd:Signatures>",
                   "<ofd:Signature ID=\"9\" BaseLoc=\"Sign_8/Signature.xml\"/></ofd:Signatures>"));
}

// Every element of every XML part written in the default namespace.
void without_prefixes(OfdFixture &f, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        std::string xml = f.entry(name);
        for (const auto &[from, to] :
             {std::pair<std::string, std::string>{"<ofd:", "<"}, {"</ofd:", "</"}, {"xmlns:ofd=", "xmlns="}})
            for (size_t at; (at = xml.find(from)) != std::string::npos;)
                xml.replace(at, from.size(), to);
        f.set(name, xml);
    }
}

// Document.xml also lists a resource file of its own; first: before the
// ones it has.
void add_resource_list(OfdFixture &f, const std::string &location, bool first)
{
    const std::string element = "<ofd:PublicRes>" + location + "</ofd:PublicRes>";
    std::string document = f.entry("Doc_0/Document.xml");
    document.insert(first ? document.find("<ofd:PublicRes>") : document.find("</ofd:CommonData>"), element);
    f.set("Doc_0/Document.xml", document);
}

// Font 2 drawn with a system font instead of the file signed.
const std::string kRedefiningFont = resources("<ofd:Fonts><ofd:Font ID=\"2\" FontName=\"Courier New\"/></ofd:Fonts>");

struct Verdict {
    std::string id;
    int changed;
    int signer = 0;
    int verified = 0; // the verify calls' result
};

struct OfdCase {
    const char *name;
    std::function<std::string(Env &)> build;
    std::vector<Verdict> verdicts; // none: the package lists no seal
    const char *refused = nullptr; // why every open refuses the package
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

    // One reading of the package: ZIP files others read otherwise are
    // refused, those of other writers read as ours.
    {"RezippedByAnotherWriterWithDataDescriptors",
     [](Env &e) {
         return rezipped(e, sealed(e, document(), {{1, 0}}), {.descriptor = true});
     },
     {{"1", 0}}},
    {"ALocalEntryTheDirectoryDoesNotList",
     [](Env &e) {
         return rezipped(e, sealed(e, document(), {{1, 0}}), {}, [](ZipImage &image) {
             image.parts.insert(image.parts.begin(), zip_part("Doc_0/Pages/Page_0/Content.xml", page_xml("666")));
             image.parts.front().listed = false;
         });
     },
     {},
     "a local entry lies where the central directory lists none"},
    // The signed package's directory points into the forged one, whose own
    // directory is the one read.
    {"ThePackageBehindAForgedOne",
     [](Env &e) {
         const std::string path = sealed(e, document(), {{1, 0}});
         write_file(path, forged_package() + read_file(path));
         return path;
     },
     {},
     "the file does not end with the end record and its comment"},
    {"ThePackageBehindAForgedOneItsOffsetsMoved",
     [](Env &e) {
         return rezipped(e, sealed(e, document(), {{1, 0}}), {},
                         [](ZipImage &image) { image.before = forged_package(); });
     },
     {},
     "a local entry lies where the central directory lists none"},
    {"AnEndRecordInTheComment",
     [](Env &e) {
         return rezipped(e, sealed(e, document(), {{1, 0}}), {}, forged_directory_in_comment);
     },
     {},
     "another end record signature follows the end record"},
    {"AnEndRecordInTheCommentUnderAnOlderSeal",
     [](Env &e) {
         OfdFixture f = document(false);
         const std::string path = e.dir.file("older.ofd");
         hand_sealed(f, e.signers[0].key(), kOlderReferences).write(path);
         return rezipped(e, path, {}, forged_directory_in_comment);
     },
     {},
     "another end record signature follows the end record"},

    // Only a signature that stands takes its own files out of what an
    // earlier one covers.
    {"AFakeSealTakesAnAttachmentDeclaredButMissingWhenSealed",
     [](Env &e) {
         return altered(e, sealed(e, document().remove("Doc_0/Attachs/terms.txt"), {{1, 0}}), [](OfdFixture &f) {
             add_fake_seal(f, FakeValue::Listed, "Doc_0/Attachs/terms.txt", "pay 1,000,000");
         });
     },
     {{"1", 1}}},
    {"AFakeSealWhoseReferencesDoNotMatchTakesAFile",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}), [](OfdFixture &f) {
             add_fake_seal(f, FakeValue::WithWrongReferences, "Doc_0/Signs/Sign_8/SignedValue.dat", "value");
         });
     },
     {{"1", 1}}},
    {"AFakeSealWhoseValueSignedAnotherXmlTakesAFile",
     [](Env &e) {
         return altered(e, sealed(e, document(), {{1, 0}}), [](OfdFixture &f) {
             add_fake_seal(f, FakeValue::SealSignatureOfAnotherXml, "Doc_0/Signs/Sign_8/SignedValue.dat", "");
         });
     },
     {{"1", 1}}},

    // Every resource file a body declares is shown; an ID is defined once.
    {"TwoResourceFilesSealedByOurCore",
     [](Env &e) {
         OfdFixture f = document();
         add_resource_list(f, "MoreRes.xml", false);
         f.set("Doc_0/MoreRes.xml", resources("<ofd:Fonts><ofd:Font ID=\"7\" FontName=\"Other\">"
                                              "<ofd:FontFile>other.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>"))
             .set("Doc_0/Res/other.ttf", "other font bytes");
         return sealed(e, f, {{1, 0}});
     },
     {{"1", 0}}},
    {"AResourceFileMissingWhenSealedAddedLaterRedefinesAFont",
     [](Env &e) {
         OfdFixture f = document(false);
         add_resource_list(f, "Forged.xml", true);
         hand_sealed(f, e.signers[0].key(), kOlderReferences).set("Doc_0/Forged.xml", kRedefiningFont);
         const std::string path = e.dir.file("older.ofd");
         f.write(path);
         return path;
     },
     {{"1", 1}}},
    {"AFontIdDefinedInTwoResourceFiles",
     [](Env &e) {
         OfdFixture f = document(false);
         add_resource_list(f, "Forged.xml", false);
         f.set("Doc_0/Forged.xml", kRedefiningFont);
         std::vector<std::string> names = kOlderReferences;
         names.push_back("Doc_0/Forged.xml");
         const std::string path = e.dir.file("older.ofd");
         hand_sealed(f, e.signers[0].key(), names).write(path);
         return path;
     },
     {{"1", 1}}},
    // Readers show the pages without a resource list that is missing: our
    // core seals them, and the list added later is a part no seal covers.
    {"AResourceListMissingWhenOurCoreSealedAddedLater",
     [](Env &e) {
         OfdFixture f = document();
         add_resource_list(f, "Later.xml", false);
         return altered(e, sealed(e, f, {{1, 0}}), [](OfdFixture &g) { g.set("Doc_0/Later.xml", kRedefiningFont); });
     },
     {{"1", 1}}},
    // Annotations of a page the document does not have are shown nowhere.
    {"AnnotationsOfAPageTheDocumentDoesNotHave",
     [](Env &e) {
         OfdFixture f = document();
         f.set("Doc_0/Annots/Annotations.xml",
               ofd_part_xml("Annotations", "<ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc>"
                                           "</ofd:Page><ofd:Page PageID=\"99\"><ofd:FileLoc>Page_99/Annotation.xml"
                                           "</ofd:FileLoc></ofd:Page>"));
         return sealed(e, f, {{1, 0}});
     },
     {{"1", 0}}},

    // OFD XML is read by namespace, whatever the prefix.
    {"AFirstDocBodyUnderAnotherPrefix",
     [](Env &e) {
         OfdFixture f = document(false);
         hand_sealed(f, e.signers[0].key(), kOlderReferences);
         add_body_over_the_signed_pages(f, true);
         f.set("OFD.xml",
               replaced(f.entry("OFD.xml"), "<ofd:DocBody><ofd:DocRoot>Doc_1/Document.xml</ofd:DocRoot></ofd:DocBody>",
                        "<x:DocBody xmlns:x=\"" + std::string(kOfdNamespace) +
                            "\"><x:DocRoot>Doc_1/Document.xml</x:DocRoot></x:DocBody>"));
         const std::string path = e.dir.file("older.ofd");
         f.write(path);
         return path;
     },
     {{"1", 1}}},
    {"APackageInTheDefaultNamespaceUnderAnOlderSeal",
     [](Env &e) {
         OfdFixture f = document(false);
         without_prefixes(f,
                          {"Doc_0/Document.xml", "Doc_0/PublicRes.xml", kDocumentRes, "Doc_0/Pages/Page_0/Content.xml",
                           "Doc_0/Pages/Page_1/Content.xml", "Doc_0/Tpls/Tpl_0/Content.xml"});
         hand_sealed(f, e.signers[0].key(), kOlderReferences);
         without_prefixes(f, {"OFD.xml", "Doc_0/Signs/Signatures.xml"});
         const std::string path = e.dir.file("older.ofd");
         f.write(path);
         return path;
     },
     {{"1", 0}}},

    // Our seals name their list in OFD.xml as it is written.
    {"TwoSealsOfOursOnAPackageInTheDefaultNamespace",
     [](Env &e) {
         OfdFixture f = document(false);
         without_prefixes(f, {"OFD.xml", "Doc_0/Document.xml", "Doc_0/PublicRes.xml", kDocumentRes,
                              "Doc_0/Pages/Page_0/Content.xml", "Doc_0/Pages/Page_1/Content.xml",
                              "Doc_0/Tpls/Tpl_0/Content.xml"});
         return sealed(e, f, {{1, 0}, {2, 1}});
     },
     {{"1", 0}, {"2", 0, 1}}},
    // Found by the mutation test: the list said unchanged.
    {"TheSealsValueRemoved",
     [](Env &e) {
         OfdFixture f = document(false);
         const std::string path = e.dir.file("older.ofd");
         hand_sealed(f, e.signers[0].key(), kOlderReferences).remove("Doc_0/Signs/Sign_0/SignedValue.dat").write(path);
         return path;
     },
     {{"1", 1, 0, -1}}},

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

// Neither library opens the package, and both say why.
void expect_refused(const std::string &path, const std::string &reason)
{
    const std::string words = "the package is refused: it can be read in more than one way (" + reason + ")";
    char told[512] = "";
    core_session *core = dllVelinMInit();
    EXPECT_EQ(qelCoreOpen(core, path.c_str()), -1);
    EXPECT_EQ(qelCoreFailure(core, told, sizeof told), QEL_OPEN_READS_TWO_WAYS);
    EXPECT_EQ(told, words);
    EXPECT_EQ(dllVelinMOpen(core, path.c_str()), 0);
    EXPECT_EQ(dllVelinMPageCount(core), -1);
    EXPECT_EQ(dllVelinMSignList(core, nullptr), -1);
    EXPECT_EQ(qelCoreFailure(core, nullptr, 0), QEL_OPEN_READS_TWO_WAYS);
    dllVelinMExit(&core);

    viewer_session *viewer = VelinDllInit("OfdChangedAfterSigning");
    EXPECT_EQ(VelinDllOpen(viewer, nullptr, path.c_str()), 0);
    EXPECT_EQ(VelinDllPageCount(viewer), 0);
    EXPECT_EQ(VelinDllSignList(viewer, nullptr), -1);
    EXPECT_EQ(qelViewerFailure(viewer, told, sizeof told), QEL_OPEN_READS_TWO_WAYS);
    EXPECT_EQ(told, words);
    VelinDllExit(&viewer);
}

TEST_P(OfdChangedAfterSigning, VerificationBothListsAndTheContentStateAgree)
{
    const OfdCase &c = GetParam();
    Env e;
    const std::vector<unsigned char> red(90 * 90 * 3, 200);
    ASSERT_EQ(write_pixels_png(e.seal.c_str(), 90, 90, 3, red.data(), 0), 0);
    const std::string path = c.build(e);
    if (c.refused) {
        expect_refused(path, c.refused);
        return;
    }

    core_session *core = dllVelinMInit();
    dllVelinMOpen(core, path.c_str());
    const int count = dllVelinMSignList(core, nullptr);
    if (c.verdicts.empty()) {
        EXPECT_LE(count, 0) << "no seal is read";
        dllVelinMExit(&core);
        return;
    }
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
        sign_info got{};
        ASSERT_EQ(dllVelinMSignGet(core, v.id.c_str(), &got), 1);
        EXPECT_EQ(got.verify.changed, v.changed) << "dllVelinMSignGet";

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
