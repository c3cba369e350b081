// The package writer and the signature files through the core's own
// functions with a fixed clock: the ZIP form, what is copied, OFD.xml and
// Signatures.xml of packages laid out by other producers.
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "ofd_package_check.h"
#include "ofd_sign_calls.h"
#include "core/ofd/ofd_signatures.h"
#include "core/ofd/ofd_zip_writer.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

using namespace qel::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Deleter for TestDocument: each opened document is closed when its handle leaves scope, including
// when an ASSERT returns from the test early.
struct TestDocumentCloser {
    void operator()(ofd_test_document *t) const { ofd_test_close(t); }
};
using TestDocument = std::unique_ptr<ofd_test_document, TestDocumentCloser>;

// The seal rectangle of every signing here; as x0 y0 x1 y1 it becomes Boundary "10 20 40 40",
// since the width is 50-10 and the height is 60-20.
constexpr fz_rect kRect{10, 20, 50, 60};

// OFD.xml of one body that names Doc_0/Signs/Signatures.xml.
std::string signed_entry_file()
{
    // Both paths are relative, with no leading slash, unlike the layout in
    // OtherProducersLayoutIsKept.
    return ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                               "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>");
}

// 3 May 2021, 14:30:59 local time.
time_t local_time_2021()
{
    // tm_year counts from 1900 and tm_mon from zero, so 121 and 4 give May 2021.
    std::tm tm{};
    tm.tm_year = 121;
    tm.tm_mon = 4;
    tm.tm_mday = 3;
    tm.tm_hour = 14;
    tm.tm_min = 30;
    tm.tm_sec = 59;
    // A negative tm_isdst lets mktime decide whether summer time applies, so the result is
    // 14:30:59 on the wall clock in any zone.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Each test gets its own temporary folder and a fresh seal picture. The fixed time is set before
// any signing or saving, so timestamps in the signatures and in the ZIP headers are known in
// advance.
class OfdPackageWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Global read by ofd_call_sign and by the clock that ofd_call_save hands to the package
        // writer.
        ofd_fixed_time = local_time_2021();
        write_png(seal_);
    }

    // The fixture is always written to in.ofd, which some tests read again to compare against the
    // saved package.
    TestDocument open(const OfdFixture &fixture)
    {
        fixture.write(dir_.file("in.ofd"));
        TestDocument t(ofd_test_open(dir_.file("in.ofd").c_str(), nullptr));
        EXPECT_NE(t->ofd, nullptr) << t->error;
        return t;
    }

    // Returns the path even when the save fails; the failure is reported through EXPECT with the
    // caught message.
    std::string save(ofd_test_document *t, const std::string &name = "out.ofd")
    {
        std::string path = dir_.file(name);
        EXPECT_EQ(ofd_call_save(t, path.c_str()), 0) << t->error;
        return path;
    }

    // Always signs page 0 with the seal picture and kRect. It returns the core's result, or
    // OFD_CALL_THREW when the core threw.
    int sign(ofd_test_document *t, const std::string &name, const fz_rect *clip = nullptr)
    {
        return ofd_call_sign(t, &params_, 0, name.c_str(), seal_.c_str(), clip, kRect);
    }

    // Members are initialised in declaration order: seal_ needs dir_ and params_ needs signer_, so
    // neither pair may be reordered.
    TempDir dir_;
    std::string seal_ = dir_.file("seal.png");
    FakeSigner signer_;
    signer_params params_ = signer_.params();
};

// DOS time is hour<<11 | minute<<5 | second/2: 14<<11 = 0x7000, 30<<5 = 0x3C0 and 59/2 = 29 =
// 0x1D, which sum to 0x73DD. DOS date is (year-1980)<<9 | month<<5 | day: 41<<9 = 0x5200, 5<<5 =
// 0xA0 and 3, which sum to 0x52A3.
TEST_F(OfdPackageWriter, DosTimeOfLocalTime)
{
    uint16_t dos_time, dos_date;
    ofd_dos_time(local_time_2021(), &dos_time, &dos_date);
    EXPECT_EQ(dos_time, 0x73DD);
    EXPECT_EQ(dos_date, 0x52A3);
}

// Whatever the input used (here the fixture is written with stored(true)), every output entry must
// be method 8 (deflate), need version 20, carry no flags or extra fields and bear the fixed
// clock's DOS time. The archive comment must be "qel".
TEST_F(OfdPackageWriter, EveryEntryIsDeflatedWithTheFixedForm)
{
    OfdFixture fixture = OfdFixture::a4(1);
    // An empty file and a folder entry, which the writer is expected to drop.
    fixture.set("Doc_0/Empty.txt", "").set("Doc_0/Res/", "").stored(true);
    TestDocument t = open(fixture);
    std::string out = save(t.get());

    ZipLayout layout = read_zip_layout(read_file(out));
    EXPECT_EQ(layout.comment, "qel");
    std::vector<std::string> names;
    for (const CentralRecord &r : layout.records) {
        SCOPED_TRACE(r.name);
        names.push_back(r.name);
        EXPECT_EQ(r.method, 8u);
        EXPECT_EQ(r.version_made, 0u);
        EXPECT_EQ(r.version_needed, 20u);
        EXPECT_EQ(r.flags, 0u);
        EXPECT_EQ(r.extra_length, 0u);
        EXPECT_EQ(r.dos_time, 0x73DDu);
        EXPECT_EQ(r.dos_date, 0x52A3u);
    }
    // Besides the contents, the order is checked: the entry file comes first and the signature
    // list comes before the document parts.
    EXPECT_THAT(names, ElementsAre("OFD.xml", "Doc_0/Signs/Signatures.xml", "Doc_0/Document.xml",
                                   "Doc_0/Pages/Page_0/Content.xml"))
        << "empty and folder entries are not copied";
    int status = -1;
    // unzip -t decompresses every entry and checks its CRC; only the exit status is used.
    run_command("unzip -tq '" + out + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(zip_entry(out, "OFD.xml"), zip_entry(dir_.file("in.ofd"), "OFD.xml")) << "unmodified OFD.xml is copied";
}

// Two saves of one signed document with the fixed clock must match byte for byte, so nothing other
// than that clock may vary between saves.
TEST_F(OfdPackageWriter, SavesWithAFixedClockAreIdentical)
{
    TestDocument t = open(OfdFixture::a4(2));
    ASSERT_EQ(sign(t.get(), "first"), 0);
    EXPECT_EQ(read_file(save(t.get(), "a.ofd")), read_file(save(t.get(), "b.ofd")));
}

// name becomes the suffix of the test's name; command repacks the unpacked files into in.ofd the
// way another producer would.
struct ForeignZip {
    const char *name;
    const char *command; // run in the unpacked folder, writing ../in.ofd
};

class OfdPackageCopy : public OfdPackageWriter, public ::testing::WithParamInterface<ForeignZip> {};

// Entries another producer deflated, at another level and with extra fields
// or data descriptors, keep their compressed bytes and CRC; the package
// tests whole and every CheckValue of our signature matches.
TEST_P(OfdPackageCopy, DeflatedEntriesKeepTheirBytesAndSignaturesCheckOut)
{
    // Because the pairs (i%37, i%53) repeat only after 37*53 = 1961 lines, all 400 lines differ,
    // which gives the notes entry a sizable body to deflate.
    std::string text;
    for (int i = 0; i < 400; i++)
        text += "<ofd:TextCode X=\"" + std::to_string(i % 37) + "\" Y=\"" + std::to_string(i % 53) +
                "\">line</ofd:TextCode>\n";
    OfdFixture fixture = OfdFixture::a4(2);
    fixture.set("Doc_0/Res/notes.txt", text);
    fixture.write(dir_.file("source.ofd"));
    int status = -1;
    // Unpacks the fixture's package and repacks it with the parameter's command, so the entries
    // the writer sees were compressed by zip, not by the fixture.
    run_command("unzip -q '" + dir_.file("source.ofd") + "' -d '" + dir_.file("files") + "' && cd '" +
                    dir_.file("files") + "' && " + GetParam().command,
                &status);
    ASSERT_EQ(status, 0);
    TestDocument t(ofd_test_open(dir_.file("in.ofd").c_str(), nullptr));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    ASSERT_EQ(sign(t.get(), "ours"), 0);
    std::string out = save(t.get());

    run_command("unzip -tq '" + out + "'", &status);
    EXPECT_EQ(status, 0);
    const std::string in_bytes = read_file(dir_.file("in.ofd")), out_bytes = read_file(out);
    std::map<std::string, CentralRecord> originals;
    for (const CentralRecord &r : read_zip_layout(in_bytes).records)
        originals.emplace(r.name, r);
    int copied = 0;
    for (const CentralRecord &r : read_zip_layout(out_bytes).records) {
        // OFD.xml and every entry whose name contains "Sign" (Signatures.xml and the Sign_N
        // folders) are rewritten by a signing, so only the other entries are compared.
        if (r.name == "OFD.xml" || r.name.find("Sign") != std::string::npos)
            continue;
        SCOPED_TRACE(r.name);
        // at() throws for an entry the writer added that was not in the input, which gtest reports
        // as a failure.
        const CentralRecord &original = originals.at(r.name);
        // Without this the byte comparison could pass trivially on entries zip had stored
        // uncompressed.
        ASSERT_EQ(original.method, 8u);
        EXPECT_EQ(r.method, 8u);
        EXPECT_EQ(r.crc, original.crc);
        EXPECT_EQ(r.size, original.size);
        // The raw compressed bytes must be equal: copied entries are moved as they are, not
        // inflated and deflated again.
        EXPECT_EQ(stored_data(out_bytes, r), stored_data(in_bytes, original));
        copied++;
    }
    EXPECT_EQ(copied, 4) << "Document.xml, two pages and the notes";
    // FileRef values are absolute, so substr(1) strips the leading slash to get the ZIP entry
    // name. Each CheckValue must be the Base64 of the SM3 of the entry's uncompressed bytes as
    // finally saved.
    auto values = check_values(zip_entry(out, "Doc_0/Signs/Sign_0/Signature.xml"));
    EXPECT_EQ(values.size(), 5u) << "Document.xml, two pages, the notes and the copy of OFD.xml";
    for (const auto &[file_ref, value] : values)
        EXPECT_EQ(value, base64(openssl_sm3(to_bytes(zip_entry(out, file_ref.substr(1)))))) << file_ref;
}

// zip at level 1 adds its usual extra fields. When zip writes to standard output it cannot seek
// back, so it emits data descriptors instead.
INSTANTIATE_TEST_SUITE_P(Producers, OfdPackageCopy,
                         ::testing::Values(ForeignZip{"ExtraFields", "zip -q -1 -r ../in.ofd ."},
                                           ForeignZip{"DataDescriptors", "zip -q -1 -r - . > ../in.ofd"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A reader that follows the ZIP UTF-8 name flag, as Python's zipfile does:
// "flag SRC DST" writes the package again with its names flagged; "check PKG
// ID" names every entry beyond ASCII without the flag, then follows the
// signature ID from OFD.xml through Signatures.xml (its BaseLoc taken from
// the package root) to every reference and the signed value, saying of each
// whether its CheckValue is the SM3 of the entry.
const char *const kStrictReader = R"(import base64, hashlib, sys, zipfile
import xml.etree.ElementTree as ET

NS = {"ofd": "http://www.ofdspec.org/2016"}


def flag(source, target):
    with zipfile.ZipFile(source, metadata_encoding="utf-8") as z, \
            zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for name in z.namelist():
            out.writestr(name, z.read(name))


def check(package, seal_id):
    z = zipfile.ZipFile(package)
    for info in z.infolist():
        if not info.filename.isascii() and not info.flag_bits & 0x800:
            print("unflagged", info.filename)
    entry_file = ET.fromstring(z.read("OFD.xml"))
    listed = ET.fromstring(z.read(entry_file.find(".//ofd:Signatures", NS).text.lstrip("/")))
    seal = [s for s in listed.findall("ofd:Signature", NS) if s.get("ID") == seal_id][0]
    base = seal.get("BaseLoc")
    print("BaseLoc", base)
    if not base.startswith("/"):
        sys.exit("BaseLoc is not absolute")
    signature = ET.fromstring(z.read(base[1:]))
    for reference in signature.iter("{%s}Reference" % NS["ofd"]):
        location = reference.get("FileRef")
        digest = hashlib.new("sm3", z.read(location.lstrip("/"))).digest()
        good = base64.b64encode(digest).decode() == reference.find("ofd:CheckValue", NS).text
        print("ref", location, "ok" if good else "bad")
    value = signature.find("ofd:SignedValue", NS).text
    print("value", value, "ok" if z.read(value.lstrip("/")) else "empty")


if sys.argv[1] == "flag":
    flag(sys.argv[2], sys.argv[3])
else:
    check(sys.argv[2], sys.argv[3])
)";

// Our seal in a package with a folder and a file named in Chinese, whose
// names were stored with or without the UTF-8 flag: the saved package
// flags every such name, and a strict reader finds the seal from its
// absolute BaseLoc and every part it references, the Chinese one included.
TEST_F(OfdPackageWriter, AStrictReaderFollowsANewSealToEveryPart)
{
    // A folder and a file named in Chinese, in UTF-8, which the resource file below reaches
    // through its BaseLoc.
    const std::string image = "Doc_0/\xE8\xB5\x84\xE6\xBA\x90/\xE5\x9B\xBE\xE7\x89\x87.png"; // 资源/图片.png
    OfdFixture fixture = OfdFixture::a4(1);
    std::string document = fixture.entry("Doc_0/Document.xml");
    // Inserting the PublicRes reference before the end of CommonData ties the image to the
    // document, so the new seal must reference it.
    document.insert(document.find("</ofd:CommonData>"), "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes>");
    fixture.set("Doc_0/Document.xml", document)
        .set("Doc_0/PublicRes.xml",
             "<?xml version=\"1.0\"?><ofd:Res xmlns:ofd=\"" + std::string(kOfdNamespace) +
                 "\" BaseLoc=\"\xE8\xB5\x84\xE6\xBA\x90\"><ofd:MultiMedias><ofd:MultiMedia ID=\"5\" Type=\"Image\">"
                 "<ofd:MediaFile>\xE5\x9B\xBE\xE7\x89\x87.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>"
                 "</ofd:Res>")
        .set(image, read_file(seal_));
    // plain.ofd is the fixture's own writing; flagged.ofd is rewritten by Python's zipfile, which
    // sets bit 0x800 on every name beyond ASCII.
    fixture.write(dir_.file("plain.ofd"));
    const std::string script = dir_.file("strict_reader.py");
    write_file(script, kStrictReader);
    int status = -1;
    run_command("python3 '" + script + "' flag '" + dir_.file("plain.ofd") + "' '" + dir_.file("flagged.ofd") + "'",
                &status);
    ASSERT_EQ(status, 0);

    for (const char *source : {"plain.ofd", "flagged.ofd"}) {
        SCOPED_TRACE(source);
        TestDocument t(ofd_test_open(dir_.file(source).c_str(), nullptr));
        ASSERT_NE(t->ofd, nullptr) << t->error;
        ASSERT_EQ(sign(t.get(), "ours"), 0);
        const std::string out = save(t.get());

        // Seal ID 1 is the new seal; 2>&1 puts Python errors and the sys.exit message into the
        // report shown on failure.
        const std::string report = run_command("python3 '" + script + "' check '" + out + "' 1 2>&1", &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_THAT(report, HasSubstr("BaseLoc /Doc_0/Signs/Sign_0/Signature.xml\n"));
        EXPECT_THAT(report, HasSubstr("ref /" + image + " ok\n"));
        EXPECT_THAT(report, HasSubstr("value /Doc_0/Signs/Sign_0/SignedValue.dat ok\n"));
        EXPECT_THAT(report, Not(HasSubstr("bad")));
        EXPECT_THAT(report, Not(HasSubstr("unflagged")));
    }
}

// The UTF-8 flag goes with a name beyond ASCII only when the name is UTF-8.
TEST_F(OfdPackageWriter, NamesBeyondAsciiAreFlaggedWhenTheyAreUtf8)
{
    // Bit 0x800 of the general-purpose flags marks a name as UTF-8. The GBK bytes fail because D7
    // opens a two-byte sequence but CA is not a 10xxxxxx continuation byte. C0 AF spells '/' in
    // two bytes, ED A0 80 decodes to U+D800, and E5 9B stops one byte short of its three.
    const struct {
        const char *name;
        unsigned flags;
    } cases[] = {
        {"Doc_0/plain.xml", 0},
        {"Doc_0/\xE5\x9B\xBE.png", 0x800},     // 图
        {"Doc_0/\xF0\x9F\x93\x84.txt", 0x800}, // four bytes
        {"Doc_0/\xD7\xCA\xD4\xB4/x.png", 0},   // 资源 in GBK
        {"Doc_0/\xC0\xAF.png", 0},             // an overlong slash
        {"Doc_0/\xED\xA0\x80.png", 0},         // a surrogate
        {"Doc_0/\xE5\x9B", 0},                 // cut short
    };
    const std::string path = dir_.file("names.zip");
    // The ZIP writer is driven directly, with its own context, so that no document or signing
    // takes part.
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    ofd_zip_writer *zip = ofd_zip_new_writer(ctx, fz_new_output_with_path(ctx, path.c_str(), 0), nullptr);
    for (const auto &c : cases)
        ofd_zip_write_entry(ctx, zip, c.name, reinterpret_cast<const unsigned char *>("x"), 1);
    // Close comes before drop and the context is dropped last, since both writer calls take it.
    ofd_zip_close_writer(ctx, zip);
    ofd_zip_drop_writer(ctx, zip);
    fz_drop_context(ctx);

    const std::string bytes = read_file(path);
    const ZipLayout layout = read_zip_layout(bytes);
    // Records are compared index by index, so the central directory must keep the order of
    // writing.
    ASSERT_EQ(layout.records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const CentralRecord &r = layout.records[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.name, cases[i].name);
        EXPECT_EQ(r.flags, cases[i].flags);
        // The local header holds its flags at bytes 6 and 7, little-endian, after the 4-byte
        // signature and the 2-byte version.
        EXPECT_EQ(static_cast<unsigned char>(bytes[r.local_offset + 6]) |
                      static_cast<unsigned char>(bytes[r.local_offset + 7]) << 8,
                  cases[i].flags)
            << "the local header says the same";
    }
}

// Sets TZ to a zone other than UTC: with the time fixed at 14:30:59 UTC, a date written in local
// time would read 22:30:59, so "143059Z" proves the signature date is written in UTC.
TEST_F(OfdPackageWriter, SignatureFileContents)
{
    // POSIX TZ offsets are inverted, so CST-8 is UTC+8; tzset makes the C library read the
    // variable again, both here and after unsetenv.
    setenv("TZ", "CST-8", 1); // eight hours east of UTC
    tzset();
    ofd_fixed_time = 1620052259; // 2021-05-03 14:30:59 UTC
    TestDocument t = open(OfdFixture::a4(1));
    const fz_rect clip{0, 0, 20, 40};
    // A name of 130 characters, of which the signature keeps the first 120.
    std::string long_name(130, 'n');
    ASSERT_EQ(sign(t.get(), long_name, &clip), 0);
    unsetenv("TZ");
    tzset();

    ofd_signature *sig = t->ofd->bodies->signatures;
    EXPECT_EQ(std::string(sig->name), long_name.substr(0, 120));
    EXPECT_STREQ(sig->date_time, "20210503143059Z");
    std::string xml(sig->xml_text, sig->xml_length);
    EXPECT_EQ(element_text(xml, "ofd:SignatureDateTime"), "20210503143059Z");
    EXPECT_THAT(xml, HasSubstr("<ofd:Provider ProviderName=\"qel\" Company=\"qel\" Version=\"4.0\" />"));
    EXPECT_THAT(xml, HasSubstr("<ofd:References CheckMethod=\"1.2.156.10197.1.401\">"));
    EXPECT_THAT(xml, HasSubstr("Boundary=\"10.000000 20.000000 40.000000 40.000000\" "
                               "Clip=\"0.000000 0.000000 20.000000 40.000000\""));
    // rfind at position 0 is a starts-with test: the declaration must open the text, directly
    // followed by the root element.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><ofd:Signature xmlns:ofd=", 0), 0u);

    std::string out = save(t.get());
    // The entry must equal the text the signer was given, or the signature would not check.
    EXPECT_EQ(zip_entry(out, "Doc_0/Signs/Sign_0/Signature.xml"), xml) << "stored exactly as signed";
}

// With orphans the occupied folder is skipped: MaxSignId 3 and ID 2 give 4, whose folder Sign_3 is
// taken, so the new ID is 5 in Sign_4. A stale MaxSignId 1 beside ID 5 gives 6, whose Sign_5 is
// taken, so the new ID is 7 in Sign_6.
TEST_F(OfdPackageWriter, NewIdsPassEveryIdPresentAndEveryEntry)
{
    // MaxSignId 3 gives ID 4; a stale MaxSignId 1 beside a signature with
    // ID 5 gives ID 6. Files in the folder an ID would take, listed or
    // not, are never replaced: the next ID is taken instead.
    struct Case {
        const char *what;
        std::string max_sign_id;
        int present_id;
        std::string orphan_folder;
        int id;
    } cases[] = {
        {"MaxSignId", "<ofd:MaxSignId>3</ofd:MaxSignId>", 2, "", 4},
        {"stale MaxSignId", "<ofd:MaxSignId>1</ofd:MaxSignId>", 5, "", 6},
        {"no MaxSignId", "", 5, "", 6},
        {"orphan files in the next folder", "<ofd:MaxSignId>3</ofd:MaxSignId>", 2, "Sign_3", 5},
        {"orphan files in the folder of a stale MaxSignId", "<ofd:MaxSignId>1</ofd:MaxSignId>", 5, "Sign_5", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OfdFixture fixture = OfdFixture::a4(1);
        fixture.set("OFD.xml", signed_entry_file());
        fixture.set("Doc_0/Signs/Signatures.xml",
                    ofd_part_xml("Signatures", c.max_sign_id + "<ofd:Signature ID=\"" + std::to_string(c.present_id) +
                                                   "\" BaseLoc=\"Old/Signature.xml\"/>"));
        fixture.set("Doc_0/Signs/Old/Signature.xml", ofd_part_xml("Signature", ""));
        // The path is only used when orphan_folder is set; otherwise no orphan entry is added.
        const std::string orphan = "Doc_0/Signs/" + c.orphan_folder + "/SignedValue.dat";
        if (!c.orphan_folder.empty())
            fixture.set(orphan, "orphan");
        TestDocument t = open(fixture);
        ASSERT_EQ(sign(t.get(), "new"), 0);
        // The folder of signature ID n is Sign_(n-1).
        const std::string folder = "Doc_0/Signs/Sign_" + std::to_string(c.id - 1) + "/";
        // What the fake signer last received is the absolute path of the new Signature.xml.
        EXPECT_EQ(signer_.last_text(), "/" + folder + "Signature.xml");
        // The test expects the new stamp's ID to be one more than the signature's.
        EXPECT_EQ(t->ofd->bodies->signatures_tail->stamps->id, c.id + 1);

        std::string out = save(t.get());
        auto names = zip_names(out);
        // Exactly one copy: the new value file must not sit beside a second entry of the same
        // name.
        EXPECT_EQ(std::count(names.begin(), names.end(), folder + "SignedValue.dat"), 1);
        if (!c.orphan_folder.empty()) {
            EXPECT_EQ(zip_entry(out, orphan), "orphan");
        }
        std::string list = zip_entry(out, "Doc_0/Signs/Signatures.xml");
        EXPECT_EQ(element_text(list, "ofd:MaxSignId"), std::to_string(c.id));
        // The old signature's element and files stay, its relative BaseLoc unchanged.
        EXPECT_THAT(list, HasSubstr("BaseLoc=\"Old/Signature.xml\""));
        EXPECT_THAT(names, Contains("Doc_0/Signs/Old/Signature.xml"));
    }
}

// MaxSignId 1 gives the new signature ID 2, so its files go to Sign_1, beside this producer's
// Signatures.xml rather than in a Signs folder.
TEST_F(OfdPackageWriter, OtherProducersLayoutIsKept)
{
    // Lower-case entry file, Signatures.xml beside Document.xml, a
    // signature folder of another name.
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.remove("OFD.xml");
    fixture.set("ofd.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>/Doc_0/Document.xml</ofd:DocRoot>"
                                               "<ofd:Signatures>/Doc_0/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    fixture.set("Doc_0/Signatures.xml",
                ofd_part_xml("Signatures", "<ofd:MaxSignId>1</ofd:MaxSignId>"
                                           "<ofd:Signature ID=\"1\" BaseLoc=\"Seals/S1/Signature.xml\"/>"));
    fixture.set("Doc_0/Seals/S1/Signature.xml",
                ofd_part_xml("Signature", "<ofd:SignedValue>SignedValue.dat</ofd:SignedValue>"));
    fixture.set("Doc_0/Seals/S1/SignedValue.dat", "theirs");
    TestDocument t = open(fixture);
    ASSERT_EQ(sign(t.get(), "ours"), 0);
    EXPECT_EQ(signer_.last_text(), "/Doc_0/Sign_1/Signature.xml");
    std::string out = save(t.get());

    // The new signature's files, including the copy of the entry file, come right after ofd.xml,
    // followed by the list and then the input's entries in their original order.
    EXPECT_THAT(zip_names(out), ElementsAre("ofd.xml", "Doc_0/Sign_1/Signature.xml", "Doc_0/Sign_1/SignedValue.dat",
                                            "Doc_0/Sign_1/SignedOFD.xml", "Doc_0/Signatures.xml", "Doc_0/Document.xml",
                                            "Doc_0/Pages/Page_0/Content.xml", "Doc_0/Seals/S1/Signature.xml",
                                            "Doc_0/Seals/S1/SignedValue.dat"));
    EXPECT_EQ(element_text(zip_entry(out, "ofd.xml"), "ofd:Signatures"), "/Doc_0/Signatures.xml");
    std::string list = zip_entry(out, "Doc_0/Signatures.xml");
    // The old element keeps its relative BaseLoc, while the new one is written absolute.
    EXPECT_THAT(list, HasSubstr("<ofd:Signature ID=\"1\" BaseLoc=\"Seals/S1/Signature.xml\" />"
                                "<ofd:Signature ID=\"2\" BaseLoc=\"/Doc_0/Sign_1/Signature.xml\" />"));

    TestDocument reopened(ofd_test_open(out.c_str(), nullptr));
    ASSERT_NE(reopened->ofd, nullptr);
    verify_result result{};
    EXPECT_EQ(ofd_call_verify(reopened.get(), &params_, "2", &result), 0);
    EXPECT_EQ(result.changed, 0);
    EXPECT_EQ(result.digest_result, 0);
    // 6 is the length of "theirs", the old signature's value.
    EXPECT_EQ(ofd_get_signature_data(reopened->ofd, "1", nullptr, nullptr, nullptr), 6) << "theirs is still read";
}

// Parts stored under other spellings of the names the document gives them
// are written once, under one spelling: a package with two entries of one
// part would not open again.
TEST_F(OfdPackageWriter, PartsStoredUnderOtherSpellingsAreWrittenOnce)
{
    // Lower-case folders and a backslash path name the same parts as the document's paths.
    // MaxSignId 1 gives ID 2, whose Sign_1 is taken case-insensitively by the orphan, so the new
    // signature is ID 3; verifying "3" checks that.
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("OFD.xml", signed_entry_file());
    fixture.set("doc_0/SIGNS/signatures.xml",
                ofd_part_xml("Signatures", "<ofd:MaxSignId>1</ofd:MaxSignId>"
                                           "<ofd:Signature ID=\"1\" BaseLoc=\"Old/Signature.xml\"/>"));
    fixture.set("Doc_0\\Signs\\Old\\Signature.xml", ofd_part_xml("Signature", ""));
    fixture.set("doc_0/signs/sign_1/signedvalue.dat", "orphan");
    TestDocument t = open(fixture);
    ASSERT_EQ(sign(t.get(), "new"), 0);
    std::string out = save(t.get());

    const auto names = zip_names(out);
    // Each part is counted case-insensitively, so it must appear under exactly one spelling.
    for (const char *part : {"doc_0/signs/signatures.xml", "doc_0/signs/sign_1/signedvalue.dat"})
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [&](const std::string &name) { return fz_strcasecmp(name.c_str(), part) == 0; }),
                  1)
            << part;
    EXPECT_EQ(zip_entry(out, "doc_0/signs/sign_1/signedvalue.dat"), "orphan");
    TestDocument reopened(ofd_test_open(out.c_str(), nullptr));
    ASSERT_NE(reopened->ofd, nullptr) << reopened->error;
    EXPECT_EQ(ofd_count_live_signatures(reopened->ofd->bodies), 2);
    verify_result result{};
    EXPECT_EQ(ofd_call_verify(reopened.get(), &params_, "3", &result), 0);
    EXPECT_EQ(result.changed, 0);
}

// The writer finds the body it names Signatures.xml for by the DocRoot text
// the reader saw, CDATA and comments included.
TEST_F(OfdPackageWriter, DocRootWrittenAsCdataGetsItsSignatures)
{
    // The DocRoot text is split by a newline, a comment and a CDATA section; the writer must still
    // match it to the body it read.
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>\n<!-- root --><![CDATA[Doc_0/]]>Document.xml"
                                               "</ofd:DocRoot></ofd:DocBody>"));
    TestDocument t = open(fixture);
    ASSERT_EQ(sign(t.get(), "ours"), 0) << t->error;
    std::string out = save(t.get());

    EXPECT_EQ(element_text(zip_entry(out, "OFD.xml"), "ofd:Signatures"), "/Doc_0/Signs/Signatures.xml");
    TestDocument reopened(ofd_test_open(out.c_str(), nullptr));
    ASSERT_NE(reopened->ofd, nullptr);
    verify_result result{};
    EXPECT_EQ(ofd_call_verify(reopened.get(), &params_, "1", &result), 0);
    EXPECT_EQ(result.changed, 0);
}

// The cleared signature lives outside any Sign_N folder and keeps its value in yet another folder.
// Both files must go with it, while the list keeps MaxSignId 7 and OFD.xml no longer names a
// Signatures element.
TEST_F(OfdPackageWriter, ClearedSignatureFromAnotherFolderLeavesWithItsFiles)
{
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("OFD.xml", signed_entry_file());
    fixture.set("Doc_0/Signs/Signatures.xml",
                ofd_part_xml("Signatures", "<ofd:MaxSignId>7</ofd:MaxSignId>"
                                           "<ofd:Signature ID=\"7\" BaseLoc=\"Elsewhere/Signature.xml\"/>"));
    fixture.set("Doc_0/Signs/Elsewhere/Signature.xml",
                ofd_part_xml("Signature", "<ofd:SignedValue>/Doc_0/Values/v.dat</ofd:SignedValue>"));
    fixture.set("Doc_0/Values/v.dat", "value");
    TestDocument t = open(fixture);
    ASSERT_EQ(ofd_clear_signature(t->ofd, "7"), 1);
    std::string out = save(t.get());

    auto names = zip_names(out);
    EXPECT_THAT(names, Not(Contains("Doc_0/Signs/Elsewhere/Signature.xml")));
    EXPECT_THAT(names, Not(Contains("Doc_0/Values/v.dat")));
    EXPECT_EQ(zip_entry(out, "OFD.xml").find("ofd:Signatures"), std::string::npos);
    EXPECT_EQ(element_text(zip_entry(out, "Doc_0/Signs/Signatures.xml"), "ofd:MaxSignId"), "7");
}

} // namespace

namespace {

// Two signatures of another producer whose elements carry more than ID and
// BaseLoc, in a list with a comment and a MaxSignId that is no number.
OfdFixture foreign_list_fixture()
{
    // The IDs and the MaxSignId are not numbers, and A's BaseLoc is absolute while B's is relative
    // to the Signs folder.
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("OFD.xml", signed_entry_file());
    fixture
        .set("Doc_0/Signs/Signatures.xml",
             ofd_part_xml("Signatures",
                          "\n<!-- theirs -->\n<ofd:MaxSignId>s002</ofd:MaxSignId>\n"
                          "<ofd:Signature ID=\"s001\" Type=\"Sign\" BaseLoc=\"/Doc_0/Signs/A/Signature.xml\"/>\n"
                          "<ofd:Signature ID=\"s002\" Type=\"Seal\" BaseLoc=\"B/Signature.xml\" Extra=\"&amp;1\"/>\n"));
    for (const char *folder : {"A", "B"}) {
        fixture.set("Doc_0/Signs/" + std::string(folder) + "/Signature.xml",
                    ofd_part_xml("Signature", "<ofd:SignedValue>SignedValue.dat</ofd:SignedValue>"));
        fixture.set("Doc_0/Signs/" + std::string(folder) + "/SignedValue.dat", folder);
    }
    return fixture;
}

} // namespace

// The stored Signatures.xml keeps every element of the signatures that stay,
// attributes and all: it is copied as stored while its signatures do not
// change, and only cleared ones leave it and new ones join it.
TEST_F(OfdPackageWriter, StoredSignatureListKeepsWhatItHolds)
{
    // Only the opening of each element is matched, so the test holds however the element is
    // closed.
    const std::string first = "<ofd:Signature ID=\"s001\" Type=\"Sign\" BaseLoc=\"/Doc_0/Signs/A/Signature.xml\"";
    const std::string second = "<ofd:Signature ID=\"s002\" Type=\"Seal\" BaseLoc=\"B/Signature.xml\" Extra=\"&amp;1\"";
    // kept and gone are substrings expected in or absent from the saved list; each entry of gone
    // is also a folder whose Signature.xml and SignedValue.dat must be gone.
    struct Case {
        const char *what;
        const char *clear; // a signature to clear, or null
        bool sign;
        std::vector<std::string> kept, gone;
        const char *max_sign_id;
    } cases[] = {
        {"nothing changed", nullptr, false, {first, second}, {}, "s002"},
        {"first cleared", "s001", false, {second}, {"ID=\"s001\"", "Doc_0/Signs/A/"}, "s002"},
        {"second cleared", "s002", false, {first}, {"ID=\"s002\"", "Doc_0/Signs/B/"}, "s002"},
        {"one signed",
         nullptr,
         true,
         {first, second, "<ofd:Signature ID=\"1\" BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\""},
         {},
         "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OfdFixture fixture = foreign_list_fixture();
        TestDocument t = open(fixture);
        ASSERT_EQ(ofd_list_signatures(t->ofd, nullptr), 2);
        if (c.clear) {
            ASSERT_EQ(ofd_clear_signature(t->ofd, c.clear), 1);
        }
        if (c.sign) {
            ASSERT_EQ(sign(t.get(), "ours"), 0);
        }
        std::string out = save(t.get());

        std::string list = zip_entry(out, "Doc_0/Signs/Signatures.xml");
        // With nothing changed, the list must be byte-identical to the input's.
        if (!c.clear && !c.sign) {
            EXPECT_EQ(list, zip_entry(dir_.file("in.ofd"), "Doc_0/Signs/Signatures.xml"));
        }
        for (const std::string &element : c.kept)
            EXPECT_THAT(list, HasSubstr(element));
        EXPECT_EQ(element_text(list, "ofd:MaxSignId"), c.max_sign_id);
        // The comment must survive every case, including rewrites of the list.
        EXPECT_THAT(list, HasSubstr("<!-- theirs -->"));
        auto names = zip_names(out);
        for (const std::string &gone : c.gone) {
            EXPECT_THAT(list, Not(HasSubstr(gone)));
            EXPECT_THAT(names, Not(Contains(gone + "Signature.xml")));
            EXPECT_THAT(names, Not(Contains(gone + "SignedValue.dat")));
        }
        TestDocument reopened(ofd_test_open(out.c_str(), nullptr));
        ASSERT_NE(reopened->ofd, nullptr) << reopened->error;
        // For example, a clear gives 2 - 1 + 0 = 1 and a signing gives 2 - 0 + 1 = 3.
        EXPECT_EQ(ofd_list_signatures(reopened->ofd, nullptr), 2 - (c.clear != nullptr) + c.sign);
    }
}
