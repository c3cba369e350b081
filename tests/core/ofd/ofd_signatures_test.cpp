/*
 * Tests the reading of OFD signatures and the calls built on it. Each test writes a package made
 * with OfdFixture into a temporary directory, opens it through ofd_test_open and then checks the
 * ofd_signature records on the document body, or drives the list, lookup, clear and data calls,
 * and last the dllVelinM session exports over the same records. signed_fixture lays out
 * Signatures.xml plus one Signature.xml and one SignedValue.dat per signature. Tests then remove
 * or overwrite single files to reach the broken cases. Listing and data calls are used in two
 * passes: first with null to learn the count or length, then with storage of that size.
 */
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "core/ofd/ofd_signatures.h"
#include "ofd_test_document.h"
#include "core/ofd/ofd_verify.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace qel::test;

namespace {

// Deleter for TestDocument, so the document and its context are released when a test leaves scope,
// also after a failed ASSERT returns early.
struct TestDocumentCloser {
    void operator()(ofd_test_document *t) const { ofd_test_close(t); }
};
using TestDocument = std::unique_ptr<ofd_test_document, TestDocumentCloser>;

// One signature to write. id names the folder Sign_<id-1>, stamps is pasted into SignedInfo as raw
// XML, and value becomes the bytes of SignedValue.dat. signed_value_text is the SignedValue
// element's text, a path the reader resolves beside Signature.xml or, when it starts with a slash,
// from the package root.
struct Signature {
    int id;
    std::string stamps; // ofd:StampAnnot elements
    std::string value = "value";
    std::string signed_value_text = "SignedValue.dat";
    std::string date_time = "20240102030405Z";
};

// Builds one StampAnnot whose boundary and clip are "x y w h" texts; the Clip attribute is left
// out when clip is empty. For example, stamp(2, 1, "10 20 40 40") is stamp ID 2 on the page whose
// ID is 1.
std::string stamp(int id, int page_ref, const std::string &boundary, const std::string &clip = "")
{
    return "<ofd:StampAnnot ID=\"" + std::to_string(id) + "\" PageRef=\"" + std::to_string(page_ref) +
           "\" Boundary=\"" + boundary + "\"" + (clip.empty() ? "" : " Clip=\"" + clip + "\"") + "/>";
}

// Signature.xml with a fixed provider, method and check method, plus the given date and stamps. It
// has two References, and only the first has a CheckValue, so every test also covers the reader
// skipping the second.
std::string signature_xml(const Signature &s)
{
    return ofd_part_xml(
        "Signature",
        "<ofd:SignedInfo><ofd:Provider ProviderName=\"p\"/>"
        "<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
        "<ofd:SignatureDateTime>" +
            s.date_time +
            "</ofd:SignatureDateTime>"
            "<ofd:References CheckMethod=\"1.2.156.10197.1.401\">"
            "<ofd:Reference FileRef=\"/Doc_0/Document.xml\"><ofd:CheckValue>AAAA</ofd:CheckValue></ofd:Reference>"
            "<ofd:Reference FileRef=\"/Doc_0/NoValue.xml\"/>"
            "</ofd:References>" +
            s.stamps +
            "</ofd:SignedInfo>"
            "<ofd:SignedValue>" +
            s.signed_value_text + "</ofd:SignedValue>");
}

// Doc_0 with `pages` A4 pages and the signatures in Doc_0/Signs/Sign_<id-1>/.
OfdFixture signed_fixture(int pages, const std::vector<Signature> &signatures, int max_sign_id = -1)
{
    // Starts from the plain A4 fixture and replaces OFD.xml so the DocBody also points at the
    // Signatures file.
    OfdFixture fixture = OfdFixture::a4(pages);
    fixture.set("OFD.xml",
                ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                    "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    // MaxSignId defaults to the number of signatures; a non-negative max_sign_id writes that value
    // instead, so a test can give one below the highest ID.
    std::string list =
        "<ofd:MaxSignId>" + std::to_string(max_sign_id < 0 ? (int)signatures.size() : max_sign_id) + "</ofd:MaxSignId>";
    for (const Signature &s : signatures) {
        // Folder from the ID: ID 1 goes to Sign_0 and ID 3 to Sign_2; the list entry's BaseLoc is
        // relative to the Signs directory.
        std::string folder = "Sign_" + std::to_string(s.id - 1);
        list += "<ofd:Signature ID=\"" + std::to_string(s.id) + "\" BaseLoc=\"" + folder + "/Signature.xml\"/>";
        fixture.set("Doc_0/Signs/" + folder + "/Signature.xml", signature_xml(s));
        fixture.set("Doc_0/Signs/" + folder + "/SignedValue.dat", s.value);
    }
    fixture.set("Doc_0/Signs/Signatures.xml", ofd_part_xml("Signatures", list));
    return fixture;
}

// Writes the fixture over the same s.ofd in dir on each call and opens it; seal_image is handed to
// the reader for the open.
TestDocument open_fixture(const TempDir &dir, const OfdFixture &fixture, ofd_seal_image_fn seal_image = nullptr)
{
    fixture.write(dir.file("s.ofd"));
    return TestDocument(ofd_test_open(dir.file("s.ofd").c_str(), seal_image));
}

ofd_signature *signature_at(ofd_document *doc, int index)
{
    // Walks the body's singly linked list; an index past its end gives null.
    ofd_signature *sig = doc->bodies->signatures;
    while (sig && index-- > 0)
        sig = sig->next;
    return sig;
}

// Three signatures over two pages. The second has two stamps, and only the first, clipped, is
// listed; the third stamps a page ID that the two-page fixture does not have.
std::vector<Signature> three_signatures()
{
    return {
        {1, stamp(2, 1, "10 20 40 40")},
        {2, stamp(3, 2, "10 20 40 40", "0 0 20 40") + stamp(4, 1, "0 0 1 1")},
        {3, stamp(4, 9, "1 2 3 4")},
    };
}

} // namespace

TEST(OfdSignatureRead, RecordsFromSignaturesAndSignatureXml)
{
    TempDir dir;
    // One clipped stamp and a four-byte value with a zero byte inside, so the value must come back
    // by its length and not as a C string.
    Signature s{1, stamp(2, 1, "10 20 40 40", "0 0 20 40")};
    s.value = std::string("\x30\x82\x00\x01", 4);
    // MaxSignId 7 is written though only one signature exists, and the reader keeps the written
    // value.
    TestDocument t = open_fixture(dir, signed_fixture(1, {s}, 7));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    const ofd_doc_body *body = t->ofd->bodies;
    EXPECT_EQ(body->max_sign_id, 7);
    const ofd_signature *sig = body->signatures;
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(sig->id, 1);
    // A freshly read signature has an empty name.
    EXPECT_STREQ(sig->name, "");
    EXPECT_FALSE(sig->deleted);
    EXPECT_STREQ(sig->xml_path, "/Doc_0/Signs/Sign_0/Signature.xml");
    EXPECT_STREQ(sig->method, "1.2.156.10197.1.501");
    EXPECT_STREQ(sig->date_time, "20240102030405Z");
    EXPECT_STREQ(sig->check_method, "1.2.156.10197.1.401");
    ASSERT_NE(sig->references, nullptr);
    EXPECT_STREQ(sig->references->file_ref, "/Doc_0/Document.xml");
    EXPECT_STREQ(sig->references->check_value, "AAAA");
    EXPECT_EQ(sig->references->next, nullptr); // the reference without a CheckValue
    ASSERT_NE(sig->stamps, nullptr);
    EXPECT_EQ(sig->stamps->id, 2);
    EXPECT_EQ(sig->stamps->page_ref, 1);
    EXPECT_TRUE(sig->stamps->has_clip);
    EXPECT_EQ(sig->stamps->clip.w, 20);
    EXPECT_STREQ(sig->signed_value_path, "/Doc_0/Signs/Sign_0/SignedValue.dat");
    ASSERT_NE(sig->signed_value, nullptr);
    EXPECT_EQ(std::string((const char *)sig->signed_value->buffer->data, sig->signed_value->buffer->len), s.value);
    EXPECT_EQ(sig->seal, nullptr); // no seal-image callback
}

TEST(OfdSignatureRead, SignedValueBesideItsSignatureXmlOrFromThePackageRoot)
{
    TempDir dir;
    Signature beside{1, ""};
    Signature rooted{2, ""};
    // This absolute path names the same file the relative form would, so the check is that the
    // leading slash is resolved from the root and not appended to the Signature.xml folder.
    rooted.signed_value_text = "/Doc_0/Signs/Sign_1/SignedValue.dat";
    rooted.value = "rooted";
    TestDocument t = open_fixture(dir, signed_fixture(1, {beside, rooted}));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    ofd_signature *second = signature_at(t->ofd, 1);
    EXPECT_STREQ(second->signed_value_path, "/Doc_0/Signs/Sign_1/SignedValue.dat");
    ASSERT_NE(second->signed_value, nullptr);
    EXPECT_EQ(second->signed_value->buffer->len, 6u);
}

TEST(OfdSignatureRead, MissingFilesLeavePartialRecords)
{
    TempDir dir;
    OfdFixture fixture = signed_fixture(1, {{1, stamp(2, 1, "1 1 1 1")}, {2, stamp(3, 1, "1 1 1 1")}});
    // ID 1 loses its Signature.xml and ID 2 its SignedValue.dat. Both stay listed in
    // Signatures.xml, so both records exist, the first with no stamps, method or value.
    fixture.remove("Doc_0/Signs/Sign_0/Signature.xml");
    fixture.remove("Doc_0/Signs/Sign_1/SignedValue.dat");
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    ofd_signature *first = signature_at(t->ofd, 0), *second = signature_at(t->ofd, 1);
    EXPECT_EQ(first->id, 1);
    EXPECT_EQ(first->stamps, nullptr);
    EXPECT_EQ(first->signed_value, nullptr);
    EXPECT_STREQ(first->method, "");
    EXPECT_NE(second->stamps, nullptr);
    EXPECT_EQ(second->signed_value, nullptr);
    // Partial records are still counted by the listing.
    EXPECT_EQ(ofd_list_signatures(t->ofd, nullptr), 2);
}

TEST(OfdSignatureRead, NoSignaturesFileMeansNoSignatures)
{
    TempDir dir;
    OfdFixture fixture = signed_fixture(1, {{1, ""}});
    // Without Signatures.xml the open still succeeds, the body has no list and MaxSignId stays 0.
    fixture.remove("Doc_0/Signs/Signatures.xml");
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    EXPECT_EQ(t->ofd->bodies->signatures, nullptr);
    EXPECT_EQ(t->ofd->bodies->max_sign_id, 0);
}

// Left out, it keeps its ID from new signatures, also above MaxSignId.
TEST(OfdSignatureRead, ABrokenSignatureXmlIsLeftOutAndTheOthersRead)
{
    TempDir dir;
    // IDs 1, 3 and 2 in that order with MaxSignId 1. ID 3 lives in Sign_2, whose Signature.xml is
    // then replaced by unclosed XML.
    OfdFixture fixture = signed_fixture(2, {{1, ""}, {3, ""}, {2, ""}}, 1);
    fixture.set("Doc_0/Signs/Sign_2/Signature.xml", "<ofd:Signature><ofd:SignedInfo>");
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // The pages still load, so the broken signature does not fail the open.
    EXPECT_EQ(t->ofd->page_count, 2);
    std::vector<std::string> ids;
    for (const ofd_signature *sig = t->ofd->bodies->signatures; sig; sig = sig->next)
        ids.push_back(sig->id_text);
    // The remaining signatures keep the order of Signatures.xml.
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
    // Raised from the written 1 to 3, the highest listed ID, the left-out one included.
    EXPECT_EQ(t->ofd->bodies->max_sign_id, 3);
}

TEST(OfdSignatureRead, OverlongTextsAreCutToTheirFields)
{
    TempDir dir;
    Signature s{1, ""};
    // A hundred digits, far more than the date field holds.
    s.date_time = std::string(100, '9');
    TestDocument t = open_fixture(dir, signed_fixture(1, {s}));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // Cut to the field size less one byte for the terminator.
    EXPECT_EQ(strlen(t->ofd->bodies->signatures->date_time), OFD_SIGNATURE_TIME_SIZE - 1u);
}

TEST(OfdSignatureRead, SealImageCallbackReceivesTheValue)
{
    // Static, so the lambda needs no capture and converts to the plain function pointer the reader
    // takes.
    static std::string seen;
    auto seal_image = [](fz_context *, const unsigned char *value, int length, int *type, unsigned char **seal,
                         int *seal_length) -> int {
        seen.assign(reinterpret_cast<const char *>(value), length);
        *type = 1;
        *seal = static_cast<unsigned char *>(malloc(3));
        memcpy(*seal, "PNG", 3);
        *seal_length = 3;
        return 0;
    };
    TempDir dir;
    Signature s{1, ""};
    s.value = "the value";
    TestDocument t = open_fixture(dir, signed_fixture(1, {s}), seal_image);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // The callback got the SignedValue.dat bytes during the open.
    EXPECT_EQ(seen, "the value");
    const ofd_signature *sig = t->ofd->bodies->signatures;
    EXPECT_EQ(sig->seal_type, 1);
    EXPECT_EQ(sig->seal_length, 3);
    EXPECT_EQ(memcmp(sig->seal, "PNG", 3), 0);
}

TEST(OfdSignatureList, OneRecordPerSignatureWithPageAndRectangle)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, signed_fixture(2, three_signatures()));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // First a count query with null, then the same call fills three records.
    ASSERT_EQ(ofd_list_signatures(t->ofd, nullptr), 3);
    std::vector<sign_info> infos(3);
    ASSERT_EQ(ofd_list_signatures(t->ofd, infos.data()), 3);

    // The rect is boundary x and y plus w and h, so "10 20 40 40" gives 10 20 50 60; clip "0 0 20
    // 40" cuts the width to 20, making x1 30. Page is the zero-based index of the page whose ID
    // matches PageRef.
    struct Expected {
        const char *name;
        int page;
        velinm_rect rect;
    } expected[] = {
        {"1", 0, {10, 20, 50, 60}},
        {"2", 1, {10, 20, 30, 60}}, // the first stamp, clipped
        {"3", -1, {1, 2, 4, 6}},    // no page has ID 9
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(infos[i].name, expected[i].name);
        EXPECT_EQ(infos[i].page, expected[i].page);
        EXPECT_FLOAT_EQ(infos[i].rect.x0, expected[i].rect.x0);
        EXPECT_FLOAT_EQ(infos[i].rect.y0, expected[i].rect.y0);
        EXPECT_FLOAT_EQ(infos[i].rect.x1, expected[i].rect.x1);
        EXPECT_FLOAT_EQ(infos[i].rect.y1, expected[i].rect.y1);
    }
}

TEST(OfdSignatureList, SignatureWithoutStampsGetsOnlyItsName)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, signed_fixture(1, {{5, ""}}));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    sign_info info;
    // A fill pattern shows which fields the listing leaves untouched; with no stamp, page keeps
    // it.
    memset(&info, 0x55, sizeof info);
    ASSERT_EQ(ofd_list_signatures(t->ofd, &info), 1);
    EXPECT_STREQ(info.name, "5");
    EXPECT_EQ(info.page, 0x55555555);
}

TEST(OfdSignatureList, PageRefsAreResolvedWithinTheSignaturesBody)
{
    TempDir dir;
    // The first body's signature stamps page ID 2, its second page, at index 1.
    OfdFixture fixture = signed_fixture(2, {{1, stamp(2, 2, "0 0 1 1")}});
    // A second body whose page IDs repeat the first body's; its signature's
    // PageRef 2 is its own second page, the fourth of the document.
    fixture.set("OFD.xml",
                ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                    "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"
                                    "<ofd:DocBody><ofd:DocRoot>Doc_1/Document.xml</ofd:DocRoot>"
                                    "<ofd:Signatures>/Doc_1/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    // Doc_1 gets its own two pages with IDs 1 and 2, the same IDs as Doc_0's.
    fixture.set("Doc_1/Document.xml", ofd_part_xml("Document", "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"P1.xml\"/>"
                                                               "<ofd:Page ID=\"2\" BaseLoc=\"P2.xml\"/></ofd:Pages>"));
    fixture.set("Doc_1/Signs/Signatures.xml",
                ofd_part_xml("Signatures",
                             "<ofd:MaxSignId>1</ofd:MaxSignId><ofd:Signature ID=\"9\" BaseLoc=\"S/Signature.xml\"/>"));
    fixture.set("Doc_1/Signs/S/Signature.xml", signature_xml({9, stamp(1, 2, "0 0 1 1")}));
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // Two pages from each body.
    ASSERT_EQ(t->ofd->page_count, 4);
    std::vector<sign_info> infos(2);
    ASSERT_EQ(ofd_list_signatures(t->ofd, infos.data()), 2);
    EXPECT_EQ(infos[0].page, 1);
    EXPECT_STREQ(infos[1].name, "9");
    // Index 3 is Doc_1's page ID 2 counted after Doc_0's two pages, not Doc_0's page ID 2 at index
    // 1.
    EXPECT_EQ(infos[1].page, 3);
}

TEST(OfdSignatureLookup, DigitsSelectByIdOtherTextsByName)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, signed_fixture(2, three_signatures()));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // Names are set directly on the records and chosen to clash with IDs: the first is named like
    // the third's ID.
    strcpy(signature_at(t->ofd, 0)->name, "3");
    strcpy(signature_at(t->ofd, 1)->name, "0");
    strcpy(signature_at(t->ofd, 2)->name, "Alice");

    struct Case {
        const char *text;
        int found_id; // 0: not found
    } cases[] = {
        {"3", 3},     // by ID, though signature 1 is named "3"
        {"03", 3},    // digits only, value 3
        {"0", 2},     // "0" is a name
        {"Alice", 3}, // by name
        {"alice", 0}, // names match exactly
        {"4", 0},     // no such ID, and no name is tried
        {"3a", 0},    // not digits only: a name
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sign_info info{};
        // Each text is looked up once with an info to fill and once with null, and both must give
        // the same answer.
        EXPECT_EQ(ofd_get_signature(t->ofd, c.text, &info), c.found_id ? 1 : 0);
        if (c.found_id) {
            // The listed name is the ID text, so atoi gives back the ID found.
            EXPECT_EQ(atoi(info.name), c.found_id);
        }
        EXPECT_EQ(ofd_get_signature(t->ofd, c.text, nullptr), c.found_id ? 1 : 0);
    }
    // A null document or a null text finds nothing.
    EXPECT_EQ(ofd_get_signature(nullptr, "1", nullptr), 0);
    EXPECT_EQ(ofd_get_signature(t->ofd, nullptr, nullptr), 0);
}

// Other producers' IDs need not be numbers: such an ID is found by its exact
// text, listed as stored, and never stands for another ID that is no number.
TEST(OfdSignatureLookup, IdsThatAreNotNumbersAreFoundByTheirText)
{
    TempDir dir;
    Signature first{1, ""}, second{2, ""};
    first.value = "one";
    second.value = "second";
    OfdFixture fixture = signed_fixture(1, {first, second});
    // Signatures.xml is replaced with text IDs and no MaxSignId. The folders stay Sign_0 and
    // Sign_1, so s001 has the three-byte value and s002 the six-byte one.
    fixture.set("Doc_0/Signs/Signatures.xml",
                ofd_part_xml("Signatures", "<ofd:Signature ID=\"s001\" BaseLoc=\"Sign_0/Signature.xml\"/>"
                                           "<ofd:Signature ID=\"s002\" BaseLoc=\"Sign_1/Signature.xml\"/>"));
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    sign_info infos[2]{};
    ASSERT_EQ(ofd_list_signatures(t->ofd, infos), 2);
    EXPECT_STREQ(infos[0].name, "s001");
    EXPECT_STREQ(infos[1].name, "s002");

    struct Case {
        const char *text;
        const char *found; // the listed name, or null
        int value_length;
    } cases[] = {
        {"s001", "s001", 3}, {"s002", "s002", 6}, {"s003", nullptr, 0}, {"S001", nullptr, 0}, {"0", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sign_info info{};
        EXPECT_EQ(ofd_get_signature(t->ofd, c.text, &info), c.found ? 1 : 0);
        // On a miss the zeroed info stays empty.
        EXPECT_STREQ(info.name, c.found ? c.found : "");
        // Get, find and the data length must all agree on the match.
        EXPECT_EQ(ofd_find_signature(t->ofd, c.text) != nullptr, c.found != nullptr);
        EXPECT_EQ(ofd_get_signature_data(t->ofd, c.text, nullptr, nullptr, nullptr), c.value_length);
    }
}

TEST(OfdSignatureLookup, NameOfTheFullFieldWidthKeepsItsTerminator)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, signed_fixture(1, {{1, ""}}));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // A name exactly OFD_SIGNATURE_NAME_MAX characters long; the assertion checks that the field
    // has room for it and its terminator.
    std::string name(OFD_SIGNATURE_NAME_MAX, 'n');
    ofd_signature *sig = signature_at(t->ofd, 0);
    ASSERT_GT(sizeof sig->name, name.size());
    fz_strlcpy(sig->name, name.c_str(), sizeof sig->name);
    EXPECT_EQ(ofd_get_signature(t->ofd, name.c_str(), nullptr), 1);
    // One more character must not match, so the comparison does not stop at the field's width.
    EXPECT_EQ(ofd_get_signature(t->ofd, (name + "n").c_str(), nullptr), 0);
}

TEST(OfdSignatureClear, MarksDeletedButKeepsListing)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, signed_fixture(2, three_signatures()));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // The first signature gets a marker-like name, the second a plain one to clear by name.
    strcpy(signature_at(t->ofd, 0)->name, "$SIGN_SIGN_WAITED_TO_DELETED$");
    strcpy(signature_at(t->ofd, 1)->name, "Bob");
    EXPECT_EQ(ofd_count_live_signatures(t->ofd->bodies), 3); // a name is not a deleted state
    EXPECT_FALSE(t->ofd->modified);

    // Clearing by name sets the record's deleted flag and the document's modified flag, but the
    // record stays listed.
    EXPECT_EQ(ofd_clear_signature(t->ofd, "Bob"), 1);
    EXPECT_TRUE(signature_at(t->ofd, 1)->deleted);
    EXPECT_TRUE(t->ofd->modified);
    EXPECT_EQ(ofd_list_signatures(t->ofd, nullptr), 3);
    EXPECT_EQ(ofd_count_live_signatures(t->ofd->bodies), 2);
    EXPECT_EQ(ofd_get_signature(t->ofd, "Bob", nullptr), 0); // a cleared signature has no name to find
    EXPECT_EQ(ofd_get_signature(t->ofd, "2", nullptr), 1);   // but keeps its ID
    // A second clear of the same name finds nothing and returns 0.
    EXPECT_EQ(ofd_clear_signature(t->ofd, "Bob"), 0);

    // Clearing by ID text works too; 7 is no ID and clears nothing.
    EXPECT_EQ(ofd_clear_signature(t->ofd, "3"), 1);
    EXPECT_EQ(ofd_count_live_signatures(t->ofd->bodies), 1);
    EXPECT_EQ(ofd_clear_signature(t->ofd, "7"), 0);
    EXPECT_EQ(ofd_count_live_signatures(nullptr), 0);
}

TEST(OfdSignatureClear, AnEmptyNameClearsNothing)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, signed_fixture(2, three_signatures()));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    ASSERT_STREQ(signature_at(t->ofd, 0)->name, ""); // as read from the package
    // Every signature read from the package has an empty name, so an empty text must match none of
    // them and nothing is marked modified.
    EXPECT_EQ(ofd_get_signature(t->ofd, "", nullptr), 0);
    EXPECT_EQ(ofd_clear_signature(t->ofd, ""), 0);
    EXPECT_EQ(ofd_count_live_signatures(t->ofd->bodies), 3);
    EXPECT_FALSE(t->ofd->modified);
}

TEST(OfdSignatureData, CopiesWhenTheBufferHoldsAtLeastTheValue)
{
    TempDir dir;
    Signature s{2, ""};
    s.value = "0123456789";
    TestDocument t = open_fixture(dir, signed_fixture(1, {{1, ""}, s}));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    // ID 2's SignedValue.dat is ten bytes.
    const int n = 10;

    // The return is always the value's length, and length is set to it. Bytes are copied only when
    // both pointers are given and length is at least 10, so 10 and 15 copy and 9 does not.
    struct Case {
        const char *name;
        bool with_buffer;
        bool with_length;
        int length;
        bool copies;
    } cases[] = {
        {"size query", false, true, 0, false},        {"exact size", true, true, n, true},
        {"larger", true, true, n + 5, true},          {"one short", true, true, n - 1, false},
        {"no length pointer", true, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer of '#' for each case, so a copy shows in its first ten bytes.
        std::vector<unsigned char> buffer(n + 5, '#');
        int length = c.length;
        char time_text[OFD_SIGNATURE_TIME_SIZE] = "";
        EXPECT_EQ(ofd_get_signature_data(t->ofd, "2", c.with_buffer ? buffer.data() : nullptr,
                                         c.with_length ? &length : nullptr, time_text),
                  n);
        if (c.with_length) {
            EXPECT_EQ(length, n);
        }
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + n) == s.value, c.copies);
        // The signature time is filled on every path, whether or not bytes are copied.
        EXPECT_STREQ(time_text, "20240102030405Z");
    }
    int length = 99;
    // An unknown ID returns 0 and leaves length untouched; "x" is not digits and matches no name.
    EXPECT_EQ(ofd_get_signature_data(t->ofd, "5", nullptr, &length, nullptr), 0);
    EXPECT_EQ(length, 99);
    EXPECT_EQ(ofd_get_signature_data(t->ofd, "x", nullptr, &length, nullptr), 0);
}

TEST(OfdSignatureData, SignatureWithoutValueReportsZero)
{
    TempDir dir;
    OfdFixture fixture = signed_fixture(1, {{1, ""}});
    // Without SignedValue.dat the result is 0, but the time still comes from Signature.xml.
    fixture.remove("Doc_0/Signs/Sign_0/SignedValue.dat");
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    int length = 7;
    char time_text[OFD_SIGNATURE_TIME_SIZE] = "";
    EXPECT_EQ(ofd_get_signature_data(t->ofd, "1", nullptr, &length, time_text), 0);
    EXPECT_STREQ(time_text, "20240102030405Z");
}

TEST(OfdSignatureExports, ListGetDataAndClearReachTheOfdRecords)
{
    TempDir dir;
    Signature s{2, stamp(3, 1, "10 20 40 40")};
    s.value = "0123456789";
    signed_fixture(1, {{1, ""}, s}).write(dir.file("s.ofd"));
    // A session opened on the written file; the exports reach the same records as the ofd_ calls
    // above.
    core_session *session = dllVelinMInit();
    ASSERT_EQ(dllVelinMOpen(session, dir.file("s.ofd").c_str()), 0);

    std::vector<sign_info> infos(2);
    EXPECT_EQ(dllVelinMSignList(session, nullptr), 2);
    EXPECT_EQ(dllVelinMSignList(session, infos.data()), 2);
    EXPECT_STREQ(infos[1].name, "2");
    sign_info info{};
    EXPECT_EQ(dllVelinMSignGet(session, "2", &info), 1);
    // x1 is 10 plus the width 40.
    EXPECT_FLOAT_EQ(info.rect.x1, 50);
    EXPECT_EQ(dllVelinMSignGet(session, "7", &info), 0);

    int length = 0;
    // With a null buffer the export returns 0 and only sets length, here 10.
    EXPECT_EQ(dllVelinMGetSignatureData(session, "2", nullptr, &length), 0);
    EXPECT_EQ(length, 10);
    std::string buffer(10, '#');
    EXPECT_EQ(dllVelinMGetSignatureData(session, "2", reinterpret_cast<unsigned char *>(buffer.data()), &length), 0);
    EXPECT_EQ(buffer, s.value);
    length = 9;
    // One byte short gives -5, with length set to the needed 10.
    EXPECT_EQ(dllVelinMGetSignatureData(session, "2", reinterpret_cast<unsigned char *>(buffer.data()), &length), -5);
    EXPECT_EQ(length, 10);
    // An unknown ID gives -1.
    EXPECT_EQ(dllVelinMGetSignatureData(session, "7", nullptr, &length), -1);

    // SignClear returns 0 for a known ID and for an unknown one alike.
    EXPECT_EQ(dllVelinMSignClear(session, "2"), 0);
    EXPECT_EQ(dllVelinMSignClear(session, "7"), 0);
    EXPECT_EQ(dllVelinMSignList(session, nullptr), 2); // listed until the next save

    // Close comes before Exit, which takes the session's address.
    dllVelinMClose(session);
    dllVelinMExit(&session);
}
