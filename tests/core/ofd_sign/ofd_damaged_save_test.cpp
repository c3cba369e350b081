// Damaged OFD packages: an entry whose CRC is wrong, a listed Signature.xml
// that does not inflate, and one that does not parse whose identifier is
// above the list's MaxSignId open all the same; a local header that
// disagrees with the directory is refused at open, as another reader would
// read it otherwise. A new seal is saved in place into those that open; a
// save that says it saved leaves the pages the package was opened with and
// every seal that verified, the new one among them, verifying and
// unchanged; one that fails says why and leaves the file.
#include "core/include/qel_core.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qel::test {
namespace {

constexpr const char *kMethod = "SM2SM3-QEL";

uint32_t le32(const std::string &b, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t le16(const std::string &b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Where an entry's directory record and local header start.
struct ZipEntry {
    size_t central = 0, local = 0;
};

ZipEntry FindEntry(const std::string &zip, const std::string &name)
{
    const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    size_t at = le32(zip, end + 16);
    for (int i = le16(zip, end + 10); i > 0; --i) {
        const uint16_t length = le16(zip, at + 28);
        if (zip.compare(at + 46, length, name) == 0)
            return {at, le32(zip, at + 42)};
        at += 46 + length + le16(zip, at + 30) + le16(zip, at + 32);
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

std::set<std::string> Names(core_session *session)
{
    const int count = dllVelinMSignList(session, nullptr);
    std::vector<sign_info> records(static_cast<size_t>(count > 0 ? count : 0));
    dllVelinMSignList(session, records.data());
    std::set<std::string> names;
    for (const sign_info &record : records)
        names.insert(record.name);
    return names;
}

// The seals of the package at path that verify unchanged.
std::set<std::string> Verifying(const std::string &path, FakeSigner &signer)
{
    core_session *session = dllVelinMInit();
    qelCoreOpen(session, path.c_str());
    signer_params params = signer.params();
    std::set<std::string> good;
    for (const std::string &name : Names(session)) {
        verify_result result{};
        if (dllVelinMSignVerify(session, kMethod, &params, name.c_str(), &result) == 0 && result.digest_result == 0 &&
            result.changed == 0)
            good.insert(name);
    }
    dllVelinMClose(session);
    dllVelinMExit(&session);
    return good;
}

TEST(OfdDamagedSaves, EverySealAndPageStayOrTheSaveSaysWhy)
{
    TempDir dir;
    FakeSigner signer;
    signer_params params = signer.params();
    const std::string seal = dir.file("seal.png");
    write_png(seal, 20, 20, {200, 0, 0});
    // Two pages and a first seal, saved by the core.
    const std::string first = dir.file("first.ofd");
    OfdFixture::a4(2).write(first);
    {
        core_session *session = dllVelinMInit();
        qelCoreOpen(session, first.c_str());
        ASSERT_EQ(dllVelinMSignDo(session, kMethod, &params, nullptr, 1, {20, 20, 60, 60}, "first", seal.c_str()), 0);
        ASSERT_EQ(qelCoreSave(session, first.c_str(), QEL_SAVE_INCREMENTAL), QEL_SAVED);
        dllVelinMClose(session);
        dllVelinMExit(&session);
    }
    const std::string sealed = read_file(first);

    auto flip = [](std::string &zip, size_t at) { zip[at] = static_cast<char>(zip[at] ^ 0x5A); };
    // A list whose MaxSignId is below the identifier of a signature it
    // lists, whose Signature.xml does not parse.
    const std::string taken_identifier =
        OfdFixture::a4(2)
            .set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                                "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>"
                                                "</ofd:DocBody>"))
            .set("Doc_0/Signs/Signatures.xml",
                 ofd_part_xml("Signatures", "<ofd:MaxSignId>1</ofd:MaxSignId>"
                                            "<ofd:Signature ID=\"2\" BaseLoc=\"Sign_0/Signature.xml\"/>"))
            .set("Doc_0/Signs/Sign_0/Signature.xml",
                 ofd_part_xml("Signature", "<ofd:SignedInfo><ofd:References CheckMethod=\"1.2.156.10197.1.401\">"
                                           "<ofd:Reference FileRef=\"/Doc_0/Document.xml\">"
                                           "<ofd:CheckValue>AAAA</ofd:CheckValue></ofd:Reference></ofd:References>"
                                           "</ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue>")
                     .substr(0, 120))
            .set("Doc_0/Signs/Sign_0/SignedValue.dat", "\x30\x06\x02\x01\x01\x02\x01\x01")
            .zip();
    const struct {
        const char *name;
        std::function<void(std::string &zip)> damage;
        const std::string *package = nullptr; // the sealed package when null
        bool refused = false;                 // at open, as read two ways
    } cases[] = {
        {"Document.xml's CRC is wrong",
         [&](std::string &zip) {
             const ZipEntry e = FindEntry(zip, "Doc_0/Document.xml");
             flip(zip, e.central + 16);
             flip(zip, e.local + 14);
         }},
        {"a page's local CRC disagrees with the directory",
         [&](std::string &zip) { flip(zip, FindEntry(zip, "Doc_0/Pages/Page_0/Content.xml").local + 14); }, nullptr,
         true},
        {"a page's local sizes disagree with the directory",
         [&](std::string &zip) { flip(zip, FindEntry(zip, "Doc_0/Pages/Page_1/Content.xml").local + 18); }, nullptr,
         true},
        {"Document.xml's local header names more bytes before its data",
         [&](std::string &zip) { zip[FindEntry(zip, "Doc_0/Document.xml").local + 28] = 4; }, nullptr, true},
        {"the listed Signature.xml does not inflate",
         [&](std::string &zip) {
             const ZipEntry e = FindEntry(zip, "Doc_0/Signs/Sign_0/Signature.xml");
             flip(zip, e.local + 30 + le16(zip, e.local + 26) + le16(zip, e.local + 28) + 3);
         }},
        {"an unreadable listed signature's identifier is above MaxSignId", [](std::string &) {}, &taken_identifier},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string zip = c.package ? *c.package : sealed;
        c.damage(zip);
        const std::string path = dir.file("damaged.ofd");
        write_file(path, zip);
        const std::set<std::string> before = Verifying(path, signer);

        core_session *session = dllVelinMInit();
        const int pages = qelCoreOpen(session, path.c_str());
        if (c.refused) {
            EXPECT_EQ(pages, -1);
            EXPECT_EQ(qelCoreFailure(session, nullptr, 0), QEL_OPEN_READS_TWO_WAYS);
            dllVelinMExit(&session);
            continue;
        }
        if (pages <= 0) {
            dllVelinMExit(&session);
            continue; // not a package that opens: nothing to save
        }
        const int signed_ =
            dllVelinMSignDo(session, kMethod, &params, nullptr, pages, {80, 20, 120, 60}, "second", seal.c_str());
        const int saved = qelCoreSave(session, path.c_str(), QEL_SAVE_INCREMENTAL | QEL_SAVE_IN_PLACE);
        char why[256] = "";
        qelCoreFailure(session, why, sizeof why);
        dllVelinMClose(session);
        dllVelinMExit(&session);

        if (saved != QEL_SAVED) {
            EXPECT_NE(saved, QEL_SAVE_FAILED) << why;
            EXPECT_EQ(read_file(path), zip);
            continue;
        }
        core_session *check = dllVelinMInit();
        EXPECT_EQ(qelCoreOpen(check, path.c_str()), pages);
        dllVelinMClose(check);
        dllVelinMExit(&check);
        const std::set<std::string> after = Verifying(path, signer);
        for (const std::string &name : before)
            EXPECT_TRUE(after.count(name)) << name << " verified before the save";
        if (signed_ == 0) {
            EXPECT_EQ(after.size(), before.size() + 1) << "the new seal verifies";
        }
    }
}

} // namespace
} // namespace qel::test
