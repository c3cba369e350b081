// The ZIP reading of packages: files of ordinary writers read one way, a
// reading of their local headers finds the same entries, and they open;
// files that other readers would read otherwise are known with the reason
// and refused at every open with it; entries whose bytes are not what their
// records state do not read; files that are no plain ZIP have no reading.
#include "core/include/qel_core.h"
#include "fuzz/zip_probe.h"
#include "ofd_test_document.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace qel::test;

namespace {

// A package of one page, and a file beside it.
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody>")},
    {"Doc_0/Document.xml",
     ofd_part_xml("Document", "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                              "</ofd:PageArea></ofd:CommonData>"
                              "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>")},
    {"Doc_0/Pages/Page_0/Content.xml", ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"2\"/></ofd:Content>")},
    {"Doc_0/Res/a.bin", std::string(3000, 'a') + "\x01\x02\x03"},
};

// Runs the reading check over the bytes and returns its findings: whether the file reads at all,
// its fault if any, and counts of listed entries, entries read and entries found through the local
// headers.
zip_probe probe(const std::string &bytes)
{
    zip_probe out;
    probe_zip_reading(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &out);
    return out;
}

struct Opened {
    // Stays -1 when the open fails; cause keeps QEL_SAVED only if qelCoreFailure reports no
    // failure.
    int pages = -1; // qelCoreOpen's
    int cause = QEL_SAVED;
    std::string words;
    int exported_pages = -1;                 // dllVelinMOpen's document's
    std::string handler_error, stream_error; // MuPDF's, opening by name and from a stream; empty: opened
};

// The package opened by every way of the core's: its own entry set, the
// fixed exports, and MuPDF's document handler by name and from memory.
Opened open_every_way(const TempDir &dir, const std::string &bytes)
{
    // The package goes to a file because the core's opens and the handler by name take a path; the
    // stream open reads the same bytes from memory.
    const std::string path = dir.file("package.ofd");
    write_file(path, bytes);
    Opened out;
    core_session *session = dllVelinMInit();
    out.pages = qelCoreOpen(session, path.c_str());
    char words[512] = "";
    // Cause and words are taken right after qelCoreOpen, before the second open on the same
    // session.
    out.cause = qelCoreFailure(session, words, sizeof words);
    out.words = words;
    dllVelinMOpen(session, path.c_str());
    out.exported_pages = dllVelinMPageCount(session);
    dllVelinMExit(&session);
    // Each pair holds an opened handle and the string it fills: empty when a document came back,
    // otherwise the handler's error text, or "not opened" when that text is empty. Each handle is
    // closed either way.
    for (auto [t, error] : {std::pair{ofd_test_open(path.c_str(), nullptr), &out.handler_error},
                            {ofd_test_open_bytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()),
                             &out.stream_error}}) {
        *error = t->doc ? "" : t->error[0] ? t->error : "not opened";
        ofd_test_close(t);
    }
    return out;
}

// The fixture's entries as files in folder, zipped by command (run in
// folder, writing to the package's path).
std::string zipped_by(const TempDir &dir, const std::string &command)
{
    const std::string folder = dir.file("files");
    for (const auto &[name, content] : kEntries) {
        const std::string path = folder + "/" + name;
        // Each entry's parent folders are made first, so nested names such as
        // Doc_0/Pages/Page_0/Content.xml can be written.
        std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
        write_file(path, content);
    }
    const std::string package = dir.file("package.zip");
    // Removing the old package keeps a failing command from leaving an earlier writer's file
    // behind; the read below then comes back empty.
    std::remove(package.c_str());
    const std::string line = "cd '" + folder + "' && " + command + " 2>/dev/null";
    // A failing command is reported but the test goes on, and the empty result then fails the
    // non-empty check.
    if (std::system(line.c_str()) != 0)
        ADD_FAILURE() << line;
    return read_file(package);
}

// Python's zipfile writing to a file, or to a stream it cannot seek, which
// makes it put data descriptors after every entry, stored ones too.
std::string python_zip(const TempDir &dir, const char *method, bool seekable)
{
    // The Stream wrapper offers only write and flush, no seek, so zipfile cannot go back to fill
    // in sizes. Names are walked from the folder in sorted order, and [2:] strips the leading "./"
    // so they match kEntries.
    const std::string script = std::string("import os, sys, zipfile\n"
                                           "class Stream:\n"
                                           "    def __init__(s, f): s.f = f\n"
                                           "    def write(s, b): return s.f.write(b)\n"
                                           "    def flush(s): s.f.flush()\n"
                                           "out = open(sys.argv[1], 'wb')\n") +
                               "z = zipfile.ZipFile(" + (seekable ? "out" : "Stream(out)") + ", 'w', zipfile." +
                               method +
                               ")\n"
                               "for root, _, files in os.walk('.'):\n"
                               "    for name in sorted(files):\n"
                               "        path = os.path.join(root, name)[2:]\n"
                               "        z.write(path, path)\n"
                               "z.close()\n";
    write_file(dir.file("write.py"), script);
    // zipped_by runs the script inside the folder, with the package path as its argument.
    return zipped_by(dir, "python3 '" + dir.file("write.py") + "' '" + dir.file("package.zip") + "'");
}

struct Writer {
    const char *name;
    std::function<std::string(const TempDir &)> write;
};

// Packages made by zip_image options, Python's zipfile and Info-ZIP's zip, written to a file or
// through a pipe; each must read one way and open.
const Writer kWriters[] = {
    {"MuPDF", [](const TempDir &) { return OfdFixture::a4(2).zip(); }},
    {"Stored", [](const TempDir &) { return zip_image(kEntries, {.deflate = false}).bytes(); }},
    {"Deflated", [](const TempDir &) { return zip_image(kEntries).bytes(); }},
    {"DescriptorsWithTheirSignature",
     [](const TempDir &) { return zip_image(kEntries, {.descriptor = true}).bytes(); }},
    {"DescriptorsWithoutASignature",
     [](const TempDir &) { return zip_image(kEntries, {.descriptor = true, .descriptor_signature = false}).bytes(); }},
    {"StoredWithDescriptors",
     [](const TempDir &) { return zip_image(kEntries, {.deflate = false, .descriptor = true}).bytes(); }},
    {"AnEmptyArchive", [](const TempDir &) { return zip_image({}).bytes(); }},
    {"PythonZipfile", [](const TempDir &dir) { return python_zip(dir, "ZIP_DEFLATED", true); }},
    {"PythonZipfileOnAStream", [](const TempDir &dir) { return python_zip(dir, "ZIP_DEFLATED", false); }},
    {"PythonZipfileStoredOnAStream", [](const TempDir &dir) { return python_zip(dir, "ZIP_STORED", false); }},
    {"InfoZip", [](const TempDir &dir) { return zipped_by(dir, "zip -q -r '" + dir.file("package.zip") + "' ."); }},
    {"InfoZipWithDescriptors",
     [](const TempDir &dir) { return zipped_by(dir, "zip -q -r -fd '" + dir.file("package.zip") + "' ."); }},
    {"InfoZipOnAStream",
     [](const TempDir &dir) { return zipped_by(dir, "zip -q -r - . | cat > '" + dir.file("package.zip") + "'"); }},
    {"InfoZipStoredOnAStream",
     [](const TempDir &dir) { return zipped_by(dir, "zip -q -r -0 - . | cat > '" + dir.file("package.zip") + "'"); }},
};

class OrdinaryZipWriters : public ::testing::TestWithParam<Writer> {};

TEST_P(OrdinaryZipWriters, WriteFilesThatReadOneWayAndOpen)
{
    TempDir dir;
    const std::string bytes = GetParam().write(dir);
    // An empty result means the writer did not produce a package.
    ASSERT_FALSE(bytes.empty());
    const zip_probe p = probe(bytes);
    ASSERT_TRUE(p.readable);
    EXPECT_STREQ(p.fault, "");
    // Every listed entry must read, and the local headers must find the same entries; the message
    // shows how many they found.
    EXPECT_EQ(p.entries_read, p.entries);
    EXPECT_EQ(p.agrees, 1) << "the local headers read " << p.local_entries << " of " << p.entries << " entries";
    if (p.entries == 0)
        return; // no package to open
    const Opened o = open_every_way(dir, bytes);
    EXPECT_GT(o.pages, 0) << o.words;
    EXPECT_EQ(o.cause, QEL_SAVED);
    // The exported document must report the same page count as qelCoreOpen.
    EXPECT_EQ(o.exported_pages, o.pages);
    EXPECT_EQ(o.handler_error, "");
    EXPECT_EQ(o.stream_error, "");
}

INSTANTIATE_TEST_SUITE_P(Writers, OrdinaryZipWriters, ::testing::ValuesIn(kWriters),
                         [](const auto &info) { return std::string(info.param.name); });

std::string end_record(uint32_t directory_size, uint32_t directory_offset, unsigned entries, unsigned comment)
{
    // The 22-byte end record without its comment: signature, disk numbers left zero, entries on
    // this disk and in all, directory size and offset, then the comment length.
    std::string end(22, '\0');
    put32(end, 0, 0x06054b50);
    put16(end, 8, entries);
    put16(end, 10, entries);
    put32(end, 12, directory_size);
    put32(end, 16, directory_offset);
    put16(end, 20, comment);
    return end;
}

struct Ambiguous {
    const char *name;
    std::function<std::string()> bytes;
    const char *reason;
};

const Ambiguous kAmbiguous[] = {
    {"ALocalEntryNoRecordLists",
     [] {
         ZipImage image = zip_image(kEntries);
         // A local entry named like a listed one is put after the first; with listed false it gets
         // no central record, so only a reader of the local headers sees it.
         image.parts.insert(image.parts.begin() + 1, zip_part("Doc_0/Document.xml", "forged"));
         image.parts[1].listed = false;
         return image.bytes();
     },
     "a local entry lies where the central directory lists none"},
    {"BytesBeforeTheFirstEntry",
     [] {
         ZipImage image = zip_image(kEntries);
         image.before = "MZ junk";
         return image.bytes();
     },
     "bytes come before the first local entry"},
    // A whole package in front, the signed one's offsets moved to where it
    // now lies, or left as they were.
    {"APackageBeforeThePackage",
     [] {
         ZipImage image = zip_image(kEntries);
         // The signed package's offsets count the bytes in front, so its directory still points at
         // its own entries while a forged OFD.xml leads the file.
         image.before = zip_image({{"OFD.xml", "forged"}}).bytes();
         return image.bytes();
     },
     "a local entry lies where the central directory lists none"},
    {"APackageBeforeThePackageItsOffsetsUnmoved",
     [] {
         // Plain concatenation: the second package's offsets still count from its own start.
         return zip_image({{"OFD.xml", "forged"}}).bytes() + zip_image(kEntries).bytes();
     },
     "the file does not end with the end record and its comment"},
    {"BytesBetweenEntries",
     [] {
         ZipImage image = zip_image(kEntries);
         // Three bytes follow the first entry's data, and its central compressed size at offset 20
         // is set back to the size without them, so the next local header lies three bytes later
         // than the record implies.
         image.parts[0].data += "gap";
         put32(image.parts[0].central, 20, static_cast<uint32_t>(image.parts[0].data.size() - 3));
         return image.bytes();
     },
     "local entries leave bytes between them or overlap"},
    {"ADescriptorNoRecordDeclares",
     [] {
         ZipImage image = zip_image(kEntries);
         // A descriptor is appended to the first entry though neither its header nor its record
         // declares one.
         image.parts[0].descriptor = zip_part("x", kEntries[0].second, {.descriptor = true}).descriptor;
         return image.bytes();
     },
     "local entries leave bytes between them or overlap"},
    {"ADescriptorThatDisagrees",
     [] {
         ZipImage image = zip_image(kEntries, {.descriptor = true});
         // With its signature, offset 4 of a descriptor is the CRC; only the descriptor changes,
         // so it disagrees with the central record.
         put32(image.parts[1].descriptor, 4, 0x12345678);
         return image.bytes();
     },
     "a data descriptor does not agree with its central record"},
    {"ALocalNameThatDisagrees",
     [] {
         ZipImage image = zip_image(kEntries);
         // Offset 30 is the first byte of the local name, so Doc_0/Document.xml reads
         // doc_0/Document.xml locally while the record keeps the first spelling.
         image.parts[1].local[30] = 'd';
         return image.bytes();
     },
     "a local header does not agree with its central record"},
    {"LocalFlagsThatDisagree",
     [] {
         ZipImage image = zip_image(kEntries);
         // Offset 6 holds the local flags; 0x800 sets the UTF-8 name flag, which the central
         // record does not carry.
         put16(image.parts[1].local, 6, 0x800);
         return image.bytes();
     },
     "a local header does not agree with its central record"},
    {"ALocalMethodThatDisagrees",
     [] {
         ZipImage image = zip_image(kEntries);
         // Offset 8 is the local method; 0 marks the entry stored while its record says deflated.
         put16(image.parts[1].local, 8, 0);
         return image.bytes();
     },
     "a local header does not agree with its central record"},
    {"ALocalCrcThatDisagrees",
     [] {
         ZipImage image = zip_image(kEntries);
         // Offset 14 is the local CRC.
         put32(image.parts[1].local, 14, 1);
         return image.bytes();
     },
     "a local header does not agree with its central record"},
    {"ALocalSizeThatDisagrees",
     [] {
         ZipImage image = zip_image(kEntries);
         // Offset 22 is the local uncompressed size.
         put32(image.parts[1].local, 22, 5);
         return image.bytes();
     },
     "a local header does not agree with its central record"},
    {"TwoRecordsOfOneLocalHeader",
     [] {
         ZipImage image = zip_image(kEntries);
         // A copy of the third entry with no local header or data adds a second central record,
         // its header_offset set to 0.
         ZipImage::Part again = image.parts[2];
         again.local.clear();
         again.data.clear();
         again.header_offset = 0;
         image.parts.push_back(again);
         return image.bytes();
     },
     "local entries leave bytes between them or overlap"},
    {"BytesBetweenTheDirectoryAndTheEndRecord",
     [] {
         ZipImage image = zip_image(kEntries);
         image.between = "x";
         return image.bytes();
     },
     "bytes lie between the central directory and the end record"},
    {"BytesAfterTheEndRecord",
     [] {
         ZipImage image = zip_image(kEntries);
         image.after = "tail";
         return image.bytes();
     },
     "the file does not end with the end record and its comment"},
    {"AnEndRecordInTheComment",
     [] {
         ZipImage image = zip_image(kEntries);
         // The comment is a whole end record, so a second end record signature follows the real
         // one.
         image.comment = end_record(0, 0, 0, 0);
         return image.bytes();
     },
     "another end record signature follows the end record"},
    // A reader taking the last end record would read another directory.
    {"AnotherEndRecordAfterTheEndRecord",
     [] {
         ZipImage image = zip_image(kEntries);
         const std::string bytes = image.bytes();
         // The real record's fields are read back from the file's end: size at -10, offset at -6,
         // entry count at -12. The appended copy describes the same directory.
         return bytes + end_record(get32(bytes, bytes.size() - 10), get32(bytes, bytes.size() - 6),
                                   get16(bytes, bytes.size() - 12), 0);
     },
     "bytes lie between the central directory and the end record"},
    {"AZip64LocatorBeforeTheEndRecord",
     [] {
         ZipImage image = zip_image(kEntries);
         std::string &last = image.parts.back().central;
         std::string locator(20, '\0');
         put32(locator, 0, 0x07064b50);
         // Offset 32 of a central record is its comment length; set to 20, the locator becomes the
         // last record's comment and so lies right before the end record.
         put16(last, 32, 20);
         last += locator;
         return image.bytes();
     },
     "a ZIP64 locator lies before the end record"},
    // Readers of the local headers end stored data at what reads as a
    // descriptor or the next header in it.
    {"AStoredEntryWithADescriptorHoldingAHeader",
     [] {
         // Stored with a descriptor, the data itself holds a local header signature, where a scan
         // for the end of stored data would stop.
         return zip_image({{"a.bin", "ab" + std::string("PK\x03\x04", 4) + "cd"}}, {false, true}).bytes();
     },
     "a stored entry holds what reads as the end of its data"},
    {"AStoredEntryWithADescriptorHoldingItsOwn",
     [] {
         // The descriptor of "abc" without a signature is put inside the data, so a scan would end
         // the entry after abc and read forged as what follows.
         std::string early = zip_part("a.bin", "abc", {false, true, false}).descriptor;
         return zip_image({{"a.bin", "abc" + early + "forged"}}, {false, true}).bytes();
     },
     "a stored entry holds what reads as the end of its data"},
};

class ZipReadTwoWays : public ::testing::TestWithParam<Ambiguous> {};

TEST_P(ZipReadTwoWays, IsRefusedAtEveryOpenWithTheReason)
{
    // Each file must still read, with the listed reason as its fault.
    const std::string bytes = GetParam().bytes();
    const zip_probe p = probe(bytes);
    ASSERT_TRUE(p.readable);
    EXPECT_STREQ(p.fault, GetParam().reason);
    TempDir dir;
    const Opened o = open_every_way(dir, bytes);
    EXPECT_EQ(o.pages, -1);
    EXPECT_EQ(o.cause, QEL_OPEN_READS_TWO_WAYS);
    // The words embed the probe's fault, and both MuPDF paths must carry it in their errors too.
    EXPECT_EQ(o.words, "the package is refused: it can be read in more than one way (" + std::string(p.fault) + ")");
    EXPECT_EQ(o.exported_pages, -1);
    for (const std::string &error : {o.handler_error, o.stream_error})
        EXPECT_NE(error.find(p.fault), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Files, ZipReadTwoWays, ::testing::ValuesIn(kAmbiguous),
                         [](const auto &info) { return std::string(info.param.name); });

// Entries whose records agree with their local headers, but whose bytes are
// not what both state: a reader of the local headers would end them
// elsewhere, and a careful one refuses them.
TEST(ZipEntries, ThatDoNotHoldWhatTheirRecordsStateDoNotRead)
{
    const std::string content = "<ofd:Page xmlns:ofd=\"x\"/>";
    const struct {
        const char *name;
        std::function<void(ZipImage::Part &)> change;
    } cases[] = {
        {"AWrongCrcInBothHeaders",
         [](ZipImage::Part &p) {
             // The CRC becomes 7 both at local offset 14 and central offset 16.
             put32(p.local, 14, 7);
             put32(p.central, 16, 7);
         }},
        {"ADeflateStreamEndingBeforeItsLastByte",
         [](ZipImage::Part &p) {
             // Bytes after the deflate stream are counted in the compressed sizes at local 18 and
             // central 20, so the stream ends before its stated size.
             p.data += std::string("PK\x03\x04", 4) + "forged";
             put32(p.local, 18, static_cast<uint32_t>(p.data.size()));
             put32(p.central, 20, static_cast<uint32_t>(p.data.size()));
         }},
        {"ADeflateStreamCutShort",
         [](ZipImage::Part &p) {
             // Half the deflate data, with both compressed sizes shrunk to match.
             p.data.resize(p.data.size() / 2);
             put32(p.local, 18, static_cast<uint32_t>(p.data.size()));
             put32(p.central, 20, static_cast<uint32_t>(p.data.size()));
         }},
        {"MoreBytesThanStated",
         [](ZipImage::Part &p) {
             // An uncompressed size of 3 at local 22 and central 24, fewer bytes than the stream
             // holds.
             put32(p.local, 22, 3);
             put32(p.central, 24, 3);
         }},
        {"AnotherMethod",
         [](ZipImage::Part &p) {
             // Method 12 at local offset 8 and central offset 10.
             put16(p.local, 8, 12);
             put16(p.central, 10, 12);
         }},
        {"Encrypted",
         [](ZipImage::Part &p) {
             // Flag bit 0 at local offset 6 and central offset 8 marks the entry encrypted.
             put16(p.local, 6, 1);
             put16(p.central, 8, 1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZipImage image = zip_image({{"OFD.xml", "<a/>"}, {"Doc_0/Page.xml", content}});
        // Only the second entry changes, and it changes alike in both headers, so records and
        // local headers still agree.
        c.change(image.parts[1]);
        const zip_probe p = probe(image.bytes());
        ASSERT_TRUE(p.readable);
        EXPECT_STREQ(p.fault, "");
        EXPECT_EQ(p.entries, 2);
        // The first entry still reads, and the fault stays empty since nothing reads two ways.
        EXPECT_EQ(p.entries_read, 1);
    }
}

TEST(ZipFiles, WithoutAReadingWeTakeAreRefused)
{
    const std::string good = zip_image(kEntries).bytes();
    // With no comment the end record is the last 22 bytes, so its fields lie at end plus their
    // offsets.
    const size_t end = good.size() - 22;
    std::string zip64_count = good, zip64_offset = good, far_directory = good, other_disk = good, zip64_entry;
    // Entry counts of 0xFFFF, a directory offset of 0xFFFFFFFF and a central size of 0xFFFFFFFF
    // are ZIP64 marker values. An offset equal to the file size points past the directory, and
    // disk number 1 at offset 4 names another disk.
    put16(zip64_count, end + 8, 0xFFFF);
    put16(zip64_count, end + 10, 0xFFFF);
    put32(zip64_offset, end + 16, 0xFFFFFFFF);
    put32(far_directory, end + 16, static_cast<uint32_t>(good.size()));
    put16(other_disk, end + 4, 1);
    ZipImage image = zip_image(kEntries);
    put32(image.parts[0].central, 24, 0xFFFFFFFF);
    zip64_entry = image.bytes();
    // Also a text that is no ZIP and the file cut just before its end record; none may read.
    for (const std::string &bytes : {std::string("not a zip at all"), good.substr(0, end), zip64_count, zip64_offset,
                                     far_directory, other_disk, zip64_entry}) {
        const zip_probe p = probe(bytes);
        EXPECT_FALSE(p.readable);
    }
}

} // namespace
