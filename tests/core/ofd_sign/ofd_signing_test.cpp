// Signing, saving, reopening and verifying OFD documents through the
// exported calls, checked with unzip and OpenSSL.
#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "ofd_package_check.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qel::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// The only method name these tests sign and verify with; FailedSignCallsLeaveNothingBehind shows
// that another name, "SHA1", makes the sign call return -3.
constexpr const char *kMethod = "SM2SM3-QEL";
// Corners x0, y0, x1, y1. The saved StampAnnot stores them as origin and size: 50 - 10 = 40 wide
// and 60 - 20 = 40 high, giving Boundary "10 20 40 40", while the listed rect keeps x1 as 50.
constexpr velinm_rect kRect{10, 20, 50, 60};

// Another producer's signed package: every location absolute, a signature
// ID that is not a number, a Type on its element and no MaxSignId. Its one
// seal covers Document.xml and both pages and is signed with `key`.
struct ForeignPackage {
    // Two A4 pages, so the fixture's page-count assertion of 2 also holds for this package.
    OfdFixture fixture = OfdFixture::a4(2);
    // Kept so ForeignSealSurvivesOurSignature can compare the re-saved entries byte for byte with
    // what was first written.
    std::string signature_xml, signed_value;
};

// The check values are computed from the exact bytes stored in the fixture. Signature.xml is built
// only after every reference is in it. The digest that is signed is taken over that finished text.
// If any stored part or the Signature.xml bytes differed from what was hashed, verification would
// report a change.
ForeignPackage foreign_package(const Sm2Key &key)
{
    ForeignPackage p;
    // Both locations start with '/', unlike the relative forms the other tests write into OFD.xml.
    p.fixture.set("OFD.xml",
                  ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>/Doc_0/Document.xml</ofd:DocRoot>"
                                      "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    // The order of this list is the order of the References, Document.xml first, because the loop
    // below appends them one by one.
    std::vector<std::pair<std::string, std::string>> parts = {
        {"Doc_0/Document.xml",
         ofd_part_xml("Document", "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                  "</ofd:PageArea></ofd:CommonData><ofd:Pages>"
                                  "<ofd:Page ID=\"1\" BaseLoc=\"/Doc_0/Pages/Page_0/Content.xml\"/>"
                                  "<ofd:Page ID=\"2\" BaseLoc=\"/Doc_0/Pages/Page_1/Content.xml\"/></ofd:Pages>")},
        {"Doc_0/Pages/Page_0/Content.xml", ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"1\"/></ofd:Content>")},
        {"Doc_0/Pages/Page_1/Content.xml", ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"2\"/></ofd:Content>")},
    };
    std::string references;
    for (const auto &[name, bytes] : parts) {
        p.fixture.set(name, bytes);
        // Each CheckValue is the base64 of the SM3 digest of the part as stored. The FileRef is
        // the stored name with a leading '/'.
        references += "<ofd:Reference FileRef=\"/" + name + "\"><ofd:CheckValue>" +
                      base64(openssl_sm3(to_bytes(bytes))) + "</ofd:CheckValue></ofd:Reference>";
    }
    // PageRef="1" on the StampAnnot is what the listing reports as page 0.
    p.signature_xml =
        ofd_part_xml("Signature",
                     "<ofd:SignedInfo><ofd:Provider ProviderName=\"Other\"/>"
                     "<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
                     "<ofd:SignatureDateTime>20240102030405Z</ofd:SignatureDateTime>"
                     "<ofd:References CheckMethod=\"1.2.156.10197.1.401\">" +
                         references +
                         "</ofd:References>"
                         "<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"100 100 40 40\"/></ofd:SignedInfo>"
                         "<ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue>");
    // Signs the SM3 digest of the whole Signature.xml text, the same string stored at
    // Doc_0/Signs/Sign_0/Signature.xml below.
    Bytes value = key.sign_digest(openssl_sm3(to_bytes(p.signature_xml)));
    p.signed_value.assign(value.begin(), value.end());
    // The list carries a Type attribute and no MaxSignId. The test later checks that both of these
    // survive our save as they are.
    p.fixture.set("Doc_0/Signs/Signatures.xml",
                  ofd_part_xml("Signatures", "\n  <ofd:Signature ID=\"s001\" Type=\"Sign\" "
                                             "BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\"/>\n"));
    p.fixture.set("Doc_0/Signs/Sign_0/Signature.xml", p.signature_xml);
    p.fixture.set("Doc_0/Signs/Sign_0/SignedValue.dat", p.signed_value);
    return p;
}

// Each test gets its own temporary folder with a PNG seal, a two-page package at path_, and a
// session that has that package open. TearDown closes the session and ends it.
class OfdSigning : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seal file must exist before any sign call, which reads it from seal_.
        write_png(seal_);
        OfdFixture::a4(2).write(path_);
        session_ = dllVelinMInit();
        // The result of open is not checked here; the page-count assertion that follows is what
        // proves the package loaded.
        dllVelinMOpen(session_, path_.c_str());
        ASSERT_EQ(dllVelinMPageCount(session_), 2);
    }

    void TearDown() override
    {
        dllVelinMClose(session_);
        // Exit takes the session's address, so it can act on the handle itself and not only on the
        // session.
        dllVelinMExit(&session_);
    }

    // Pages are counted from 1 here: page 3 of this two-page document is refused with -2. The
    // fourth argument is always null in these tests. The function returns 0 when the signature is
    // made.
    int sign(const std::string &name, int page = 1, const char *method = kMethod)
    {
        return dllVelinMSignDo(session_, method, &params_, nullptr, page, kRect, name.c_str(), seal_.c_str());
    }

    // out starts zeroed, so fields the call leaves alone read as 0. The call's own return value
    // goes back through result.
    verify_result verify(const std::string &id, int *result)
    {
        verify_result out{};
        *result = dllVelinMSignVerify(session_, kMethod, &params_, id.c_str(), &out);
        return out;
    }

    // Opens a package in the existing session. An ASSERT failure inside this helper only returns
    // from the helper, so the calling test goes on running.
    void reopen(const std::string &path)
    {
        dllVelinMOpen(session_, path.c_str());
        ASSERT_EQ(dllVelinMPageCount(session_), 2);
    }

    // Declared before path_ and seal_, because members are initialised in declaration order and
    // both of those names come from dir_.
    TempDir dir_;
    std::string path_ = dir_.file("doc.ofd");
    std::string seal_ = dir_.file("seal.png");
    FakeSigner signer_;
    // Taken from signer_, which is declared just above and therefore already built when this
    // initialiser runs.
    signer_params params_ = signer_.params();
    core_session *session_ = nullptr;
};

TEST_F(OfdSigning, SignedSavedAndReopenedSignatureVerifies)
{
    ASSERT_EQ(sign("first"), 0);
    // Signing asks the signer for its key first and then for one digest signature. Verifying later
    // adds key_from_signature and verify_digest to this same list.
    EXPECT_THAT(signer_.calls(), ElementsAre("signer_key", "sign_digest"));
    EXPECT_EQ(signer_.last_text(), "/Doc_0/Signs/Sign_0/Signature.xml");
    // The sign call writes the Signature.xml location into params_.usage, the same text the signer
    // was given.
    EXPECT_STREQ(params_.usage, "/Doc_0/Signs/Sign_0/Signature.xml");
    // With a null array, the list call only returns the number of signatures.
    EXPECT_EQ(dllVelinMSignList(session_, nullptr), 1);
    int result;
    verify("1", &result);
    EXPECT_EQ(result, -1) << "a signature not yet saved has no stored files to check";

    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
    ASSERT_EQ(dllVelinMPageCount(session_), 2) << "the saved package is open again";
    sign_info info{};
    ASSERT_EQ(dllVelinMSignList(session_, &info), 1);
    // Signatures are listed by their ID, "1", and not by the name "first" that was passed to sign.
    EXPECT_STREQ(info.name, "1");
    EXPECT_EQ(info.page, 0);
    EXPECT_FLOAT_EQ(info.rect.x1, 50);

    verify_result out = verify("1", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out.changed, 0);
    EXPECT_EQ(out.digest_result, 0);
    EXPECT_THAT(signer_.calls(), ElementsAre("signer_key", "sign_digest", "key_from_signature", "verify_digest"));
}

TEST_F(OfdSigning, SavedPackageChecksOutWithUnzipAndOpenSsl)
{
    const std::string entry_file = zip_entry(path_, "OFD.xml");
    ASSERT_EQ(sign("first"), 0);
    Bytes signed_digest = signer_.last_digest();
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);

    int status = -1;
    run_command("unzip -tq '" + path_ + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(zip_names(path_),
                ElementsAre("OFD.xml", "Doc_0/Signs/Sign_0/Signature.xml", "Doc_0/Signs/Sign_0/SignedValue.dat",
                            "Doc_0/Signs/Sign_0/SignedOFD.xml", "Doc_0/Signs/Signatures.xml", "Doc_0/Document.xml",
                            "Doc_0/Pages/Page_0/Content.xml", "Doc_0/Pages/Page_1/Content.xml"));
    // entry_file was read before signing, so SignedOFD.xml is the entry point as it stood when the
    // seal was made.
    EXPECT_EQ(zip_entry(path_, "Doc_0/Signs/Sign_0/SignedOFD.xml"), entry_file) << "OFD.xml as it was signed";

    std::string signature = zip_entry(path_, "Doc_0/Signs/Sign_0/Signature.xml");
    auto values = check_values(signature);
    std::vector<std::string> refs;
    for (const auto &[file_ref, value] : values) {
        refs.push_back(file_ref);
        // substr(1) drops the leading '/' of the FileRef to get the zip entry name.
        EXPECT_EQ(value, base64(openssl_sm3(to_bytes(zip_entry(path_, file_ref.substr(1)))))) << file_ref;
        // An SM3 digest is 32 bytes, and base64 turns it into 11 groups of 4 characters, which
        // makes 44.
        EXPECT_EQ(value.size(), 44u);
    }
    // Signatures.xml and Signature.xml itself are not referenced. The snapshot of OFD.xml comes
    // last.
    EXPECT_THAT(refs, ElementsAre("/Doc_0/Document.xml", "/Doc_0/Pages/Page_0/Content.xml",
                                  "/Doc_0/Pages/Page_1/Content.xml", "/Doc_0/Signs/Sign_0/SignedOFD.xml"));

    // The digest the signer was handed must equal the SM3 of the stored Signature.xml, so the
    // stored text is exactly the text that was signed.
    Bytes digest = openssl_sm3(to_bytes(signature));
    EXPECT_EQ(digest, signed_digest) << "the digest signed covers exactly the stored Signature.xml";
    std::string value = zip_entry(path_, "Doc_0/Signs/Sign_0/SignedValue.dat");
    // The stored SignedValue.dat holds the raw signature value, which must verify under the fake
    // signer's key against that digest.
    EXPECT_TRUE(signer_.key().verify_digest(digest, to_bytes(value)));

    EXPECT_EQ(element_text(signature, "ofd:SignedValue"), "/Doc_0/Signs/Sign_0/SignedValue.dat");
    EXPECT_EQ(element_text(signature, "ofd:SignatureMethod"), "1.2.156.10197.1.501");
    EXPECT_THAT(signature, ::testing::HasSubstr("<ofd:StampAnnot ID=\"2\" PageRef=\"1\" "
                                                "Boundary=\"10.000000 20.000000 40.000000 40.000000\" />"));
    std::string list = zip_entry(path_, "Doc_0/Signs/Signatures.xml");
    EXPECT_EQ(element_text(list, "ofd:MaxSignId"), "1");
    EXPECT_THAT(list, ::testing::HasSubstr("<ofd:Signature ID=\"1\" BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\" />"));
    EXPECT_EQ(element_text(zip_entry(path_, "OFD.xml"), "ofd:Signatures"), "/Doc_0/Signs/Signatures.xml");
}

// Another producer's seal is found and verified, and signing again keeps
// its files, its ID and its element's attributes.
TEST_F(OfdSigning, ForeignSealSurvivesOurSignature)
{
    // The package is signed with the same key that signer_ verifies with, so the foreign seal is
    // expected to verify fully.
    ForeignPackage foreign = foreign_package(signer_.key());
    foreign.fixture.write(path_);
    reopen(path_);
    sign_info info{};
    ASSERT_EQ(dllVelinMSignList(session_, &info), 1);
    // The non-numeric ID is listed exactly as the package writes it.
    EXPECT_STREQ(info.name, "s001");
    EXPECT_EQ(info.page, 0);
    int result;
    verify_result out = verify("s001", &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(out.changed, 0);
    EXPECT_EQ(out.digest_result, 0);

    ASSERT_EQ(sign("ours", 2), 0);
    EXPECT_EQ(signer_.last_text(), "/Doc_0/Signs/Sign_1/Signature.xml") << "Sign_0 holds their files";
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);

    EXPECT_EQ(zip_entry(path_, "Doc_0/Signs/Sign_0/Signature.xml"), foreign.signature_xml);
    EXPECT_EQ(zip_entry(path_, "Doc_0/Signs/Sign_0/SignedValue.dat"), foreign.signed_value);
    std::string list = zip_entry(path_, "Doc_0/Signs/Signatures.xml");
    EXPECT_THAT(list, ::testing::HasSubstr("<ofd:Signature ID=\"s001\" Type=\"Sign\" "
                                           "BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\" />"));
    // Our entry gets ID 2 and no Type attribute. MaxSignId, which the package did not have, is
    // then written as 2.
    EXPECT_THAT(list, ::testing::HasSubstr("<ofd:Signature ID=\"2\" BaseLoc=\"/Doc_0/Signs/Sign_1/Signature.xml\" />"));
    EXPECT_EQ(element_text(list, "ofd:MaxSignId"), "2");
    int status = -1;
    run_command("unzip -tq '" + path_ + "'", &status);
    EXPECT_EQ(status, 0);

    sign_info infos[2]{};
    // The array holds two records; the foreign seal is listed first, in the order of the list.
    ASSERT_EQ(dllVelinMSignList(session_, infos), 2);
    EXPECT_STREQ(infos[0].name, "s001");
    EXPECT_STREQ(infos[1].name, "2");
    for (const char *id : {"s001", "2"}) {
        SCOPED_TRACE(id);
        out = verify(id, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out.changed, 0);
        EXPECT_EQ(out.digest_result, 0);
    }
}

TEST_F(OfdSigning, ChangedPartsShowInTheResult)
{
    ASSERT_EQ(sign("first"), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
    dllVelinMClose(session_);
    const std::string page = "Doc_0/Pages/Page_1/Content.xml";
    const std::string signature = "Doc_0/Signs/Sign_0/Signature.xml";

    // For each case, changed and digest are the expected verify fields, and slot3_called says
    // whether verify_digest is reached. A flipped page fails its reference check, and
    // verify_digest is then never asked. A flipped Signature.xml leaves every reference intact
    // (changed 0), but the value no longer matches (digest 7).
    struct Case {
        const char *what;
        std::string entry;
        bool remove;
        int changed, digest;
        bool slot3_called;
    } cases[] = {
        {"a page byte flipped", page, false, 1, 7, false},
        {"a page removed", page, true, 1, 7, false},
        {"a Signature.xml byte flipped", signature, false, 0, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the saved package, so the edits of earlier cases do not add
        // up.
        OfdFixture fixture = fixture_from(path_);
        std::string bytes = zip_entry(path_, c.entry);
        if (c.remove)
            fixture.remove(c.entry);
        else {
            // A digit of the time in Signature.xml, a character of the page text.
            size_t at = c.entry == page ? bytes.find("Layer") : bytes.find("</ofd:SignatureDateTime>") - 1;
            // XOR with 1 flips the lowest bit. A digit '5' (0x35) becomes '4' (0x34), and the 'L'
            // of Layer (0x4C) becomes 'M' (0x4D). The length stays the same and only the content
            // changes.
            bytes[at] ^= 1;
            fixture.set(c.entry, bytes);
        }
        // Every case overwrites the same file and reopens it in the session.
        std::string changed = dir_.file("changed.ofd");
        fixture.write(changed);
        reopen(changed);
        // Only the calls made after this count are sliced out below, so the calls from signing are
        // not included.
        size_t calls = signer_.calls().size();
        int result;
        verify_result out = verify("1", &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out.changed, c.changed);
        EXPECT_EQ(out.digest_result, c.digest);
        std::vector<std::string> made(signer_.calls().begin() + calls, signer_.calls().end());
        EXPECT_EQ(std::count(made.begin(), made.end(), "verify_digest"), c.slot3_called ? 1 : 0);
    }
}

// Changes to what the document shows that leave every referenced part as it
// was: they used to verify as unchanged.
TEST_F(OfdSigning, WhatIsShownButNotSignedIsAChange)
{
    ASSERT_EQ(sign("first"), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
    dllVelinMClose(session_);
    const std::string document = zip_entry(path_, "Doc_0/Document.xml");
    const std::string signature = zip_entry(path_, "Doc_0/Signs/Sign_0/Signature.xml");
    // A page different from every signed page, used for the parts that these changes add.
    const std::string page = ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"9\"/></ofd:Content>");
    const std::string signed_body = "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                    "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>";
    // A second body that names no signature list.
    const std::string other_body = "<ofd:DocBody><ofd:DocRoot>Doc_1/Document.xml</ofd:DocRoot></ofd:DocBody>";
    // Doc_1 is a copy of the signed Document.xml whose two pages both hold the new page.
    auto add_other_body = [&](OfdFixture &f) {
        f.set("Doc_1/Document.xml", document)
            .set("Doc_1/Pages/Page_0/Content.xml", page)
            .set("Doc_1/Pages/Page_1/Content.xml", page);
    };
    // The signature made anew over its own Signature.xml, so only the change counts.
    auto resign = [&](OfdFixture &f, const std::string &xml) {
        Bytes value = signer_.key().sign_digest(openssl_sm3(to_bytes(xml)));
        f.set("Doc_0/Signs/Sign_0/Signature.xml", xml)
            .set("Doc_0/Signs/Sign_0/SignedValue.dat", std::string(value.begin(), value.end()));
    };

    // Every case keeps each referenced part byte for byte. Only the change case by case decides
    // the verdict, and "nothing" shows that rewriting the package alone reads as unchanged.
    struct Case {
        const char *what;
        std::function<void(OfdFixture &)> change;
        int changed, digest;
    } cases[] = {
        {"nothing", [](OfdFixture &) {}, 0, 0},
        {"DocRoot pointed at another Document.xml",
         [&](OfdFixture &f) {
             std::string other = document;
             // "Pages/Page_1/Content.xml" is 24 characters: 6 for "Pages/", 7 for "Page_1/" and 11
             // for "Content.xml".
             other.replace(other.find("Pages/Page_1/Content.xml"), 24, "Pages/Page_9/Content.xml");
             f.set("Doc_0/Other.xml", other).set("Doc_0/Pages/Page_9/Content.xml", page);
             std::string entry = zip_entry(path_, "OFD.xml");
             // "Doc_0/Document.xml" is 18 characters long, so only the DocRoot location is
             // replaced, and Doc_0/Document.xml itself stays in the package unchanged.
             entry.replace(entry.find("Doc_0/Document.xml"), 18, "Doc_0/Other.xml");
             f.set("OFD.xml", entry);
         },
         1, 7},
        {"a DocBody before the signed one",
         [&](OfdFixture &f) {
             add_other_body(f);
             f.set("OFD.xml", ofd_part_xml("OFD", other_body + signed_body));
         },
         1, 7},
        {"a DocBody after the signed one",
         [&](OfdFixture &f) {
             add_other_body(f);
             f.set("OFD.xml", ofd_part_xml("OFD", signed_body + other_body));
         },
         1, 7},
        {"an empty reference list",
         [&](OfdFixture &f) {
             // from points just past the '>' that closes the References start tag. The erase then
             // removes every Reference up to the closing tag, and the attributes of the start tag
             // stay.
             size_t from = signature.find('>', signature.find("<ofd:References")) + 1;
             std::string xml = signature;
             xml.erase(from, xml.find("</ofd:References>") - from);
             resign(f, xml);
         },
         1, 7},
        {"a referenced page's name also in other letter case",
         [&](OfdFixture &f) { f.set("doc_0/pages/page_1/content.xml", page); }, 1, 7},
        {"OFD.xml also in other letter case",
         [&](OfdFixture &f) {
             f.set("ofd.XML", ofd_part_xml("OFD", other_body));
             add_other_body(f);
         },
         1, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OfdFixture fixture = fixture_from(path_);
        c.change(fixture);
        std::string changed = dir_.file("changed.ofd");
        fixture.write(changed);
        // Opened without reopen because an added body can raise the page count above 2, which is
        // why the assertion below is only >= 2.
        dllVelinMOpen(session_, changed.c_str());
        ASSERT_GE(dllVelinMPageCount(session_), 2);
        int result;
        verify_result out = verify("1", &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out.changed, c.changed);
        EXPECT_EQ(out.digest_result, c.digest);
    }
}

// Validators that match names exactly find every part: each FileRef is
// the name the package stores the entry under, whatever letter case or
// "." and ".." the document's own locations use, and the seal verifies.
TEST_F(OfdSigning, EachFileRefNamesAnEntryAsStored)
{
    OfdFixture fixture = OfdFixture::a4(2);
    // Page 0 is now stored only under an uppercase name, while Document.xml still locates it in
    // mixed case.
    fixture.set("DOC_0/PAGES/PAGE_0/CONTENT.XML", fixture.entry("Doc_0/Pages/Page_0/Content.xml"))
        .remove("Doc_0/Pages/Page_0/Content.xml");
    std::string document = fixture.entry("Doc_0/Document.xml");
    // "Pages/Page_1/" is 13 characters. "./Res/../" resolves back to the same folder.
    document.replace(document.find("Pages/Page_1/"), 13, "./Res/../Pages/Page_1/");
    // The location is written in lowercase, while the entry is stored as Doc_0/PublicRes.xml.
    document.insert(document.find("</ofd:CommonData>"), "<ofd:PublicRes>/doc_0/publicres.XML</ofd:PublicRes>");
    fixture.set("Doc_0/Document.xml", document)
        .set("Doc_0/PublicRes.xml", ofd_part_xml("Res", "<ofd:MultiMedias><ofd:MultiMedia ID=\"4\" Type=\"Image\">"
                                                        "<ofd:MediaFile>/Doc_0/Res/Image_4.JPEG</ofd:MediaFile>"
                                                        "</ofd:MultiMedia></ofd:MultiMedias>"))
        .set("DOC_0/Res/Image_4.JPEG", "image bytes");
    fixture.write(path_);
    reopen(path_);
    ASSERT_EQ(sign("first"), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);

    const auto names = zip_names(path_);
    std::vector<std::string> refs;
    for (const auto &[file_ref, value] : check_values(zip_entry(path_, "Doc_0/Signs/Sign_0/Signature.xml"))) {
        ASSERT_EQ(file_ref[0], '/');
        EXPECT_THAT(names, Contains(file_ref.substr(1))) << "no entry is named exactly " << file_ref;
        refs.push_back(file_ref);
    }
    // Each FileRef takes the stored spelling, even where Document.xml uses another case or a
    // dotted path.
    EXPECT_THAT(refs, ElementsAre("/Doc_0/Document.xml", "/Doc_0/PublicRes.xml", "/DOC_0/PAGES/PAGE_0/CONTENT.XML",
                                  "/Doc_0/Pages/Page_1/Content.xml", "/DOC_0/Res/Image_4.JPEG",
                                  "/Doc_0/Signs/Sign_0/SignedOFD.xml"));
    int result;
    verify_result out = verify("1", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out.changed, 0);
    EXPECT_EQ(out.digest_result, 0);
}

TEST_F(OfdSigning, SecondSignatureKeepsTheFirstValid)
{
    ASSERT_EQ(sign("first"), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
    ASSERT_EQ(sign("second", 2), 0);
    // The second seal goes to the next Sign_ folder, and Sign_0 stays the first seal's.
    EXPECT_EQ(signer_.last_text(), "/Doc_0/Signs/Sign_1/Signature.xml");
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);

    ASSERT_EQ(dllVelinMSignList(session_, nullptr), 2);
    for (const char *id : {"1", "2"}) {
        int result;
        verify_result out = verify(id, &result);
        EXPECT_EQ(result, 0) << id;
        EXPECT_EQ(out.changed, 0) << id;
        EXPECT_EQ(out.digest_result, 0) << id;
    }
    EXPECT_EQ(element_text(zip_entry(path_, "Doc_0/Signs/Signatures.xml"), "ofd:MaxSignId"), "2");
    int status = -1;
    run_command("unzip -tq '" + path_ + "'", &status);
    EXPECT_EQ(status, 0);
}

// Every ID a list names is taken, also one above the list's MaxSignId whose
// Signature.xml does not parse, and one after it that names no file: a new
// seal takes the next ID no listed signature holds, so that the save
// writes no ID twice and the new seal reads back.
TEST_F(OfdSigning, ANewSealTakesAnIdNoListedSignatureHolds)
{
    // A relative BaseLoc whose Signature.xml, set below, is cut off after SignedInfo, so the file
    // does not parse. ID 2 still counts as taken.
    const std::string unreadable = "<ofd:Signature ID=\"2\" BaseLoc=\"Sign_0/Signature.xml\"/>";
    const struct {
        const char *name;
        std::string listed;
        const char *id;
    } cases[] = {
        {"above MaxSignId", "<ofd:MaxSignId>1</ofd:MaxSignId>" + unreadable, "3"},
        {"before one that names no file", unreadable + "<ofd:Signature ID=\"7\"/>", "8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OfdFixture f = OfdFixture::a4(2);
        f.set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                             "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>"
                                             "</ofd:DocBody>"))
            .set("Doc_0/Signs/Signatures.xml", ofd_part_xml("Signatures", c.listed))
            .set("Doc_0/Signs/Sign_0/Signature.xml", "<ofd:Signature xmlns:ofd=\"x\"><ofd:SignedInfo>")
            .write(path_);
        reopen(path_);

        ASSERT_EQ(sign("new"), 0);
        // The folder is numbered one below the ID: ID 3 goes to Sign_2 and ID 8 to Sign_7.
        EXPECT_EQ(signer_.last_text(), "/Doc_0/Signs/Sign_" + std::to_string(std::stoi(c.id) - 1) + "/Signature.xml");
        ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
        const std::string list = zip_entry(path_, "Doc_0/Signs/Signatures.xml");
        EXPECT_EQ(element_text(list, "ofd:MaxSignId"), c.id);
        for (const std::string &id : {std::string("2"), std::string(c.id)}) {
            const std::string attribute = "ID=\"" + id + "\"";
            // find equal to rfind means there is at most one occurrence, and the next check
            // requires at least one.
            EXPECT_EQ(list.find(attribute), list.rfind(attribute)) << id << " is listed once";
            EXPECT_NE(list.find(attribute), std::string::npos) << id;
        }
        int result;
        const verify_result out = verify(c.id, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out.changed, 0);
        EXPECT_EQ(out.digest_result, 0);
    }
}

TEST_F(OfdSigning, ClearedSignatureLeavesThePackage)
{
    ASSERT_EQ(sign("first"), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
    // The signature is cleared by its ID "1", and the call returns 0 when it finds it.
    ASSERT_EQ(dllVelinMSignClear(session_, "1"), 0);
    EXPECT_EQ(dllVelinMSignList(session_, nullptr), 1) << "listed until the save";
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);

    EXPECT_EQ(dllVelinMSignList(session_, nullptr), 0);
    auto names = zip_names(path_);
    EXPECT_THAT(names, Not(Contains("Doc_0/Signs/Sign_0/Signature.xml")));
    EXPECT_THAT(names, Not(Contains("Doc_0/Signs/Sign_0/SignedValue.dat")));
    std::string list = zip_entry(path_, "Doc_0/Signs/Signatures.xml");
    // MaxSignId stays at 1 even though no signature is listed any more.
    EXPECT_EQ(element_text(list, "ofd:MaxSignId"), "1");
    EXPECT_EQ(list.find("<ofd:Signature "), std::string::npos);
    EXPECT_EQ(zip_entry(path_, "OFD.xml").find("ofd:Signatures"), std::string::npos);

    // OFD.xml no longer names the list, so signing starts again from ID 1.
    ASSERT_EQ(sign("again"), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
    names = zip_names(path_);
    // The new list is written under the old name only once, not added as a second entry.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Doc_0/Signs/Signatures.xml"), 1);
    int result;
    EXPECT_EQ(verify("1", &result).digest_result, 0);
    EXPECT_EQ(result, 0);
}

TEST_F(OfdSigning, FailedSignCallsLeaveNothingBehind)
{
    // One signature is held, unsaved, so that both its name and its ID are in use.
    ASSERT_EQ(sign("taken"), 0);
    std::string jpeg = dir_.file("seal.jpg");
    write_file(jpeg, "\xff\xd8\xff\xe0 not a PNG");
    // Four bytes, short of the eight that the "seal shorter than 8 bytes" case names.
    write_file(dir_.file("short.png"), "\x89PNG");

    struct Case {
        const char *what;
        std::string name;
        int page;
        std::string seal;
        const char *method;
        // An empty Slot tests false, so only the cases that name a slot make it fail.
        FakeSigner::Slot failing;
        int expected;
        // The signer calls reached before the failure. Argument checks fail before any call, and a
        // failing slot stops right after itself.
        std::vector<std::string> calls;
    } cases[] = {
        {"name in use", "taken", 1, seal_, kMethod, {}, -2, {}},
        {"ID of a signature as name", "1", 1, seal_, kMethod, {}, -2, {}},
        {"page beyond the document", "new", 3, seal_, kMethod, {}, -2, {}},
        {"JPEG seal", "new", 1, jpeg, kMethod, {}, -4, {}},
        {"seal shorter than 8 bytes", "new", 1, dir_.file("short.png"), kMethod, {}, -4, {}},
        {"missing seal", "new", 1, dir_.file("none.png"), kMethod, {}, -4, {}},
        {"other method", "new", 1, seal_, "SHA1", {}, -3, {}},
        {"no signer key", "new", 1, seal_, kMethod, FakeSigner::SignerKey, -3, {"signer_key"}},
        {"no signature value", "new", 1, seal_, kMethod, FakeSigner::SignDigest, -3, {"signer_key", "sign_digest"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh signer per case, so each case's calls list holds only that case's calls.
        FakeSigner signer;
        if (c.failing)
            signer.fail(c.failing);
        signer_params params = signer.params();
        EXPECT_EQ(dllVelinMSignDo(session_, c.method, &params, nullptr, c.page, kRect, c.name.c_str(), c.seal.c_str()),
                  c.expected);
        EXPECT_EQ(signer.calls(), c.calls);
        // After every failed call, only the first signature is listed.
        EXPECT_EQ(dllVelinMSignList(session_, nullptr), 1);
    }

    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
    EXPECT_THAT(zip_names(path_), Not(Contains("Doc_0/Signs/Sign_1/Signature.xml")));
    // No failed call used up an ID, so the saved MaxSignId is still 1.
    EXPECT_EQ(element_text(zip_entry(path_, "Doc_0/Signs/Signatures.xml"), "ofd:MaxSignId"), "1");
}

// Slot 4 that answers with fewer than 65 bytes: the references are still
// checked, the value is not.
int short_key_from_signature(void *, const unsigned char *, int, unsigned char **key, int *length)
{
    *key = static_cast<unsigned char *>(std::calloc(64, 1));
    (*key)[0] = 0x04;
    *length = 64;
    // Both *length and the return value say 64.
    return 64;
}

TEST_F(OfdSigning, AKeyTooShortLeavesTheValueUncheckedButNotTheReferences)
{
    ASSERT_EQ(sign("first"), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);
    dllVelinMClose(session_);
    struct Case {
        const char *what;
        bool page_changed;
        int changed;
    } cases[] = {{"untouched", false, 0}, {"a page byte flipped", true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OfdFixture fixture = fixture_from(path_);
        if (c.page_changed) {
            std::string page = zip_entry(path_, "Doc_0/Pages/Page_0/Content.xml");
            page[page.find("Layer")] ^= 1;
            fixture.set("Doc_0/Pages/Page_0/Content.xml", page);
        }
        std::string copy = dir_.file("copy.ofd");
        fixture.write(copy);
        reopen(copy);
        FakeSigner signer;
        signer_params params = signer.params();
        // Only the slot that returns the key is replaced; the fake signer's other slots stay.
        params.key_from_signature = short_key_from_signature;
        verify_result out{};
        EXPECT_EQ(dllVelinMSignVerify(session_, kMethod, &params, "1", &out), 0);
        EXPECT_EQ(out.changed, c.changed);
        EXPECT_EQ(out.digest_result, 7);
        EXPECT_THAT(signer.calls(), Not(Contains("verify_digest")));
    }
}

TEST_F(OfdSigning, VerifyRefusesWhatItCannotCheck)
{
    ASSERT_EQ(sign("first"), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0);

    struct Case {
        const char *id;
        FakeSigner::Slot failing;
    } cases[] = {{"0", {}}, {"2a", {}}, {"2", {}}, {"first", {}}, {"", {}}, {"1", FakeSigner::KeyFromSignature}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        FakeSigner signer;
        if (c.failing)
            signer.fail(c.failing);
        signer_params params = signer.params();
        verify_result out{};
        EXPECT_EQ(dllVelinMSignVerify(session_, kMethod, &params, c.id, &out), -1);
        EXPECT_EQ(out.changed, 1);
        EXPECT_EQ(out.digest_result, 7);
        EXPECT_THAT(signer.calls(), Not(Contains("verify_digest")));
    }
}

TEST_F(OfdSigning, FailedSavesLeaveTargetAndDocument)
{
    ASSERT_EQ(sign("first"), 0);
    std::string other = dir_.file("other.ofd");
    write_file(other, "unchanged");
    // The link points at other, whose content must still read "unchanged" after the save attempts.
    std::filesystem::create_symlink(other, dir_.file("link.ofd"));
    std::filesystem::create_directory(dir_.file("folder.ofd"));
    std::filesystem::create_directory(dir_.file("locked"));
    // Read and search only, so the folder cannot be written into unless the process is the
    // superuser.
    std::filesystem::permissions(dir_.file("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    struct Case {
        const char *what;
        std::string target;
    } cases[] = {
        {"symbolic link planted at the target", dir_.file("link.ofd")},
        {"folder at the target", dir_.file("folder.ofd")},
        {"folder that is a file", other + "/doc.ofd"},
        {"missing folder", dir_.file("none/doc.ofd")},
        {"read-only folder", dir_.file("locked/doc.ofd")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.target.find("locked") != std::string::npos && geteuid() == 0)
            continue; // the superuser writes anywhere
        // Each of these targets makes the save return -2.
        EXPECT_EQ(dllVelinMSaveX(session_, c.target.c_str(), 0), -2);
        EXPECT_EQ(dllVelinMSignList(session_, nullptr), 1) << "the document stays open with its signature";
    }
    EXPECT_EQ(read_file(other), "unchanged");
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("link.ofd")));
    // Write permission is given back before the folder is listed below.
    std::filesystem::permissions(dir_.file("locked"), std::filesystem::perms::owner_all);
    // A name starting with '.' here would be a leftover temporary file from a failed save.
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "no temporary file left";
    for (const auto &entry : std::filesystem::directory_iterator(dir_.file("locked")))
        ADD_FAILURE() << entry.path();

    // After every refused target, saving to the package's own path still succeeds, and its seal
    // verifies.
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 0), 0) << "the document still saves";
    int result;
    EXPECT_EQ(verify("1", &result).digest_result, 0);
}

} // namespace
