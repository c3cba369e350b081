// The boundary both document libraries call (core_document.h): pages from
// 0, UTF-8 texts whatever the ANSI charset, and the operations the viewer
// needs beyond dllVelinM's exports (digests with or without Z, the signing
// texts of a signature, the changed test per signature), for both kinds.
#include "core/document/core_document.h"
#include "core/include/dllVelinM.h"
#include "platform/files/save_target.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/core/ofd_sign/ofd_package_check.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::test {
namespace {

// The method name passed to both core_document_sign and dllVelinMSignDo.
constexpr const char *kMethod = "SM2SM3-QEL";

// A document state on a context of its own, as a library's handle keeps one.
class Boundary {
public:
    // The document is initialised on the context created just before it. The destructor closes the
    // document before dropping that context, and copying is deleted so no two objects release the
    // same pair.
    Boundary() : ctx_(core_new_context()) { core_document_init(&doc_, ctx_); }
    ~Boundary()
    {
        core_document_close(&doc_);
        core_drop_context(ctx_);
    }
    Boundary(const Boundary &) = delete;
    Boundary &operator=(const Boundary &) = delete;

    core_document *operator->() { return &doc_; }
    core_document *get() { return &doc_; }

    // Signs a fixed 20..60 rectangle on a 0-based page. It returns core_document_sign's code: 0 on
    // success, -2 for a page past the end, as PagesCountFromZeroBelowAndFromOneAtTheExports shows.
    int sign(FakeSigner &signer, const std::string &name, int page, const std::string &seal)
    {
        signer_params params = signer.params();
        core_sign_request request{kMethod,      &params,      nullptr, page,   fz_make_rect(20, 20, 60, 60),
                                  name.c_str(), seal.c_str(), nullptr, nullptr};
        return core_document_sign(&doc_, &request);
    }

private:
    fz_context *ctx_;
    core_document doc_;
};

// Each test runs once with "pdf" and once with "ofd" (see the instantiation at the end of the
// suite); the parameter also picks the file's extension.
class BoundaryKinds : public ::testing::TestWithParam<const char *> {
protected:
    // A two-page document of the kind at a path of the test's folder.
    std::string write_document()
    {
        std::string path = dir_.file(std::string("doc.") + GetParam());
        if (std::string(GetParam()) == "pdf") {
            // Both branches write two pages, so page index 1 exists and 2 does not.
            Bytes pdf = make_pdf(2);
            write_file(path, std::string(pdf.begin(), pdf.end()));
        } else
            OfdFixture::a4(2).write(path);
        return path;
    }

    // A red seal picture in the test's folder; its path.
    std::string write_seal()
    {
        std::string seal = dir_.file("seal.png");
        // A 40×40 picture filled with one colour, (200, 0, 0).
        write_png(seal, 40, 40, {200, 0, 0});
        return seal;
    }

    TempDir dir_;
};

TEST_P(BoundaryKinds, PagesCountFromZeroBelowAndFromOneAtTheExports)
{
    std::string seal = write_seal();
    FakeSigner signer;
    std::string path = write_document();

    Boundary doc;
    core_document_open(doc.get(), path.c_str(), nullptr);
    ASSERT_EQ(core_document_page_count(doc.get()), 2);
    // Core pages count from 0: index 1 is the second of two pages, and index 2 is past the end,
    // answered -2.
    ASSERT_EQ(doc.sign(signer, "second", 1, seal), 0);
    EXPECT_EQ(doc.sign(signer, "beyond", 2, seal), -2);
    sign_info record{};
    ASSERT_EQ(core_document_list_signatures(doc.get(), &record), 1);
    EXPECT_EQ(record.page, 1);

    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    signer_params params = signer.params();
    // The export counts from 1, so 2 names the same second page and 3 is past the end, answered
    // -2.
    EXPECT_EQ(dllVelinMSignDo(session, kMethod, &params, nullptr, 2, {20, 20, 60, 60}, "second", seal.c_str()), 0);
    EXPECT_EQ(dllVelinMSignDo(session, kMethod, &params, nullptr, 3, {20, 20, 60, 60}, "beyond", seal.c_str()), -2);
    sign_info exported{};
    ASSERT_EQ(dllVelinMSignList(session, &exported), 1);
    EXPECT_EQ(exported.page, 1) << "records keep indexes";
    dllVelinMClose(session);
    dllVelinMExit(&session);
    // The kind pointer shows which backend the file's extension selected.
    EXPECT_EQ(core_document_kind(doc.get()), std::string(GetParam()) == "pdf" ? &core_pdf_kind : &core_ofd_kind);
}

// Each step of a replacement as the seam of save_target.h reports it, with
// the size of the temporary file when it is synced.
struct SaveSteps {
    // steps and paths grow together, one entry per report from the save seam.
    std::vector<std::string> steps;
    std::vector<std::string> paths;
    long long synced_size = -1;
    std::string folder_of_synced;

    // Called by the save seam with a step name and a path. For "sync" it also records the
    // temporary file's size and folder.
    static void record(void *user, const char *step, const char *path)
    {
        auto *self = static_cast<SaveSteps *>(user);
        self->steps.push_back(step);
        self->paths.push_back(path);
        if (std::string(step) == "sync") {
            // Taken at sync time and compared with the finished file's size, so a sync before the
            // last write would show as a smaller number.
            self->synced_size = static_cast<long long>(std::filesystem::file_size(path));
            // An unnamed file reads as "<folder>/#<inode> (deleted)".
            self->folder_of_synced = std::filesystem::read_symlink(path).parent_path().string();
        }
    }
};

// A saved file outlives a crash: the complete file is synced before it is
// renamed over the target, and the folder after.
TEST_P(BoundaryKinds, ASaveSyncsTheFileBeforeTheRenameAndTheFolderAfter)
{
    FakeSigner signer;
    std::string path = write_document();
    Boundary doc;
    core_document_open(doc.get(), path.c_str(), nullptr);
    ASSERT_EQ(doc.sign(signer, "sealed", 0, write_seal()), 0);

    SaveSteps seen;
    // The watcher is installed only around this save and removed right after, so only its steps
    // are recorded and no hook remains for later tests.
    save_target_watch(&SaveSteps::record, &seen);
    const int saved = core_document_save(doc.get(), path.c_str(), 1);
    save_target_watch(nullptr, nullptr);

    ASSERT_EQ(saved, 0);
    // The exact order matters: file sync, rename over the target, then folder sync. A missing or
    // reordered step fails.
    ASSERT_EQ(seen.steps, (std::vector<std::string>{"sync", "rename", "sync folder"}));
    // Both sides are made canonical, so a temporary folder reached through a symbolic link still
    // compares equal.
    EXPECT_EQ(std::filesystem::canonical(seen.folder_of_synced), std::filesystem::canonical(dir_.path()))
        << "written beside the target";
    EXPECT_EQ(seen.synced_size, static_cast<long long>(std::filesystem::file_size(path))) << "synced when whole";
    // The rename names the target path, and the final sync names the target's folder.
    EXPECT_EQ(seen.paths[1], path);
    EXPECT_EQ(seen.paths[2], dir_.path().string());
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoundaryKinds, ::testing::Values("pdf", "ofd"));

TEST(Boundary, NothingOpenAnswersMinusOne)
{
    TempDir dir;
    Boundary doc;
    unsigned char digest[32];
    // A 65-byte public key and a 32-byte digest buffer, the sizes the digest calls take.
    std::array<unsigned char, 65> key = FakeSigner().key().public_key();
    int length = 0;
    verify_result texts{};

    // With nothing opened there is no kind (null), and every query answers -1.
    EXPECT_EQ(core_document_kind(doc.get()), nullptr);
    EXPECT_EQ(core_document_page_count(doc.get()), -1);
    EXPECT_EQ(core_document_save(doc.get(), dir.file("out").c_str(), 1), -1);
    EXPECT_EQ(core_document_list_signatures(doc.get(), nullptr), -1);
    EXPECT_EQ(core_document_signature_data(doc.get(), "1", nullptr, &length, &texts), -1);
    EXPECT_EQ(core_document_signed_digest(doc.get(), "1", key.data(), 1, digest), -1);
    EXPECT_EQ(core_document_signature_changed(doc.get(), "1"), -1);
    EXPECT_EQ(core_document_list_images(doc.get(), nullptr), -1);
}

// The digest a signature signs, with and without Z, checked against the
// signer's own record and OpenSSL.
TEST(BoundaryDigest, PdfSignedRangesWithAndWithoutZ)
{
    TempDir dir;
    FakeSigner signer;
    Bytes pdf;
    {
        // Signed and saved through the PDF test support; the raw bytes are kept for an independent
        // hash.
        Document made(make_pdf(1));
        ASSERT_EQ(made.sign(signer, "Signature1"), 0);
        ASSERT_EQ(made.save(dir.file("signed.pdf")), 1);
        pdf = to_bytes_of(dir.file("signed.pdf"));
    }
    Boundary doc;
    core_document_open(doc.get(), dir.file("signed.pdf").c_str(), nullptr);
    std::array<unsigned char, 65> key = signer.key().public_key();
    Bytes with_z(32), plain(32);

    ASSERT_EQ(core_document_signed_digest(doc.get(), "Signature1", key.data(), 1, with_z.data()), 0);
    ASSERT_EQ(core_document_signed_digest(doc.get(), "Signature1", key.data(), 0, plain.data()), 0);
    // The digest with Z (flag 1) equals what the signer was asked to sign. The digest without it
    // equals OpenSSL's SM3 over the bytes of the last ByteRange.
    EXPECT_EQ(with_z, signer.last_digest());
    EXPECT_EQ(plain, openssl_sm3(ranged_bytes(pdf, last_byte_range(pdf))));
    // An unknown signature name in a PDF answers -4.
    EXPECT_EQ(core_document_signed_digest(doc.get(), "Nobody", key.data(), 1, with_z.data()), -4);
    // Putting 0x02 in the leading byte of the 65-byte key turns a valid digest request into -1.
    key[0] = 0x02;
    EXPECT_EQ(core_document_signed_digest(doc.get(), "Signature1", key.data(), 1, with_z.data()), -1);
}

TEST(BoundaryDigest, OfdSignatureXmlWithAndWithoutZ)
{
    TempDir dir;
    FakeSigner signer;
    std::string seal = dir.file("seal.png");
    write_png(seal, 40, 40, {200, 0, 0});
    OfdFixture::a4(1).write(dir.file("in.ofd"));
    Boundary doc;
    core_document_open(doc.get(), dir.file("in.ofd").c_str(), nullptr);
    ASSERT_EQ(doc.sign(signer, "ours", 0, seal), 0);
    Bytes signed_digest = signer.last_digest();
    std::array<unsigned char, 65> key = signer.key().public_key();
    Bytes digest(32);

    // Before the save: the Signature.xml the save will store.
    ASSERT_EQ(core_document_signed_digest(doc.get(), "ours", key.data(), 0, digest.data()), 0);
    EXPECT_EQ(digest, signed_digest);

    // The signer's last text without its first character is used as the entry path inside the
    // saved package.
    std::string xml_path = signer.last_text().substr(1);
    ASSERT_EQ(core_document_save(doc.get(), dir.file("out.ofd").c_str(), 0), 0);
    std::string xml = zip_entry(dir.file("out.ofd"), xml_path);
    ASSERT_FALSE(xml.empty());
    // After the save, the same document answers to the name "1" for the signature made as "ours".
    ASSERT_EQ(core_document_signed_digest(doc.get(), "1", key.data(), 0, digest.data()), 0);
    EXPECT_EQ(digest, signed_digest);
    EXPECT_EQ(digest, openssl_sm3(to_bytes(xml)));
    ASSERT_EQ(core_document_signed_digest(doc.get(), "1", key.data(), 1, digest.data()), 0);
    // The digest with Z must verify the signer's own signature over the stored XML.
    EXPECT_TRUE(signer.key().verify_digest(digest, signer.key().sign_message(to_bytes(xml))))
        << "SM3 after the Z value of the key";
    // An unknown name in an OFD answers -1, unlike the -4 a PDF gives.
    EXPECT_EQ(core_document_signed_digest(doc.get(), "7", key.data(), 0, digest.data()), -1);

    // The headless library's hash export does not hash OFD signatures: it
    // answers 0 and writes nothing; its key checks still come first.
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, dir.file("out.ofd").c_str());
    // The sentinels 0xEE and -7 prove the export leaves both buffer and length untouched while
    // answering 0.
    Bytes exported(32, 0xEE);
    int length = -7;
    EXPECT_EQ(dllVelinMGetHashData(session, "1", key.data(), 65, exported.data(), &length), 0);
    EXPECT_EQ(dllVelinMGetHashData(session, "7", key.data(), 65, exported.data(), &length), 0);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(exported, Bytes(32, 0xEE));
    // A key length of 64 instead of 65 is refused with -1 before any signature lookup.
    EXPECT_EQ(dllVelinMGetHashData(session, "1", key.data(), 64, exported.data(), &length), -1);
    dllVelinMClose(session);
    dllVelinMExit(&session);
}

TEST(BoundarySignatureData, SigningTextsOfEachKind)
{
    TempDir dir;
    FakeSigner signer;
    std::string seal = dir.file("seal.png");
    write_png(seal, 40, 40, {200, 0, 0});
    {
        Document made(make_pdf(1));
        ASSERT_EQ(made.sign(signer, "Signature1"), 0);
        ASSERT_EQ(made.save(dir.file("signed.pdf")), 1);
    }
    {
        Boundary made;
        OfdFixture::a4(1).write(dir.file("in.ofd"));
        core_document_open(made.get(), dir.file("in.ofd").c_str(), nullptr);
        ASSERT_EQ(made.sign(signer, "ours", 0, seal), 0);
        ASSERT_EQ(core_document_save(made.get(), dir.file("signed.ofd").c_str(), 0), 0);
    }
    struct Case {
        const char *file;
        const char *name;
        const char *time_prefix;
        size_t time_length;
        const char *reason;
    } cases[] = {{"signed.pdf", "Signature1", "D:", 0, "N/A"}, {"signed.ofd", "1", "20", 15, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Boundary doc;
        core_document_open(doc.get(), dir.file(c.file).c_str(), nullptr);
        verify_result texts{};
        int length = 0;
        // A null buffer with a length pointer asks for the needed size, which must be positive.
        ASSERT_EQ(core_document_signature_data(doc.get(), c.name, nullptr, &length, &texts), 0);
        EXPECT_GT(length, 0);
        EXPECT_EQ(std::string(texts.m).rfind(c.time_prefix, 0), 0u) << texts.m;
        if (c.time_length) {
            EXPECT_EQ(std::strlen(texts.m), c.time_length) << texts.m;
        }
        EXPECT_STREQ(texts.reason, c.reason);
        // A buffer one byte short of the reported length is refused with -5.
        Bytes small(static_cast<size_t>(length) - 1);
        int capacity = length - 1;
        EXPECT_EQ(core_document_signature_data(doc.get(), c.name, small.data(), &capacity, nullptr), -5);
        // A null name answers -4 for the PDF and -1 for the OFD.
        EXPECT_EQ(core_document_signature_data(doc.get(), nullptr, nullptr, &length, nullptr),
                  std::string(c.file) == "signed.pdf" ? -4 : -1)
            << "a null name names no signature";
    }
}

TEST(BoundarySignatureChanged, PageContentsNewerThanTheSignatureValue)
{
    TempDir dir;
    FakeSigner signer;
    Bytes signed_pdf;
    {
        Document made(make_pdf(1));
        ASSERT_EQ(made.sign(signer, "Signature1"), 0);
        ASSERT_EQ(made.save(dir.file("signed.pdf")), 1);
        signed_pdf = to_bytes_of(dir.file("signed.pdf"));
    }
    // changed.pdf holds the signed bytes plus the increment append_increment adds. Only this copy
    // answers 1 for its existing signature.
    Bytes changed = append_increment(signed_pdf, 0);
    write_file(dir.file("changed.pdf"), std::string(changed.begin(), changed.end()));
    OfdFixture::a4(1).write(dir.file("doc.ofd"));

    struct Case {
        const char *file;
        const char *name;
        int expected;
    } cases[] = {
        {"signed.pdf", "Signature1", 0},
        {"changed.pdf", "Signature1", 1},
        {"signed.pdf", "Nobody", 1},
        {"doc.ofd", "1", 1}, // no signature of that name, as for PDF
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.name);
        Boundary doc;
        core_document_open(doc.get(), dir.file(c.file).c_str(), nullptr);
        EXPECT_EQ(core_document_signature_changed(doc.get(), c.name), c.expected);
    }
}

// Texts are UTF-8 below the boundary whatever ANSI is; the exports convert.
TEST(BoundaryTexts, Utf16FieldNamesAreUtf8BelowAndAnsiAtTheExports)
{
    TempDir dir;
    PdfSpec spec;
    spec.fields.push_back(PdfField{"\xFE\xFF\x54\x08\x54\x0C"}); // 合同 in UTF-16BE
    Bytes pdf = make_pdf(spec);
    write_file(dir.file("form.pdf"), std::string(pdf.begin(), pdf.end()));
    // This is what the core must report for that field under any ANSI charset, and it must also
    // find the field by it.
    const std::string utf8 = "\xe5\x90\x88\xe5\x90\x8c";

    // An ANSI charset without the name's characters used to lose it on its
    // way UTF-16 -> ANSI -> UTF-8.
    ScopedEnvironment environment;
    environment.set("QEL_ANSI_CHARSET", "ISO-8859-1");
    {
        Boundary doc;
        core_document_open(doc.get(), dir.file("form.pdf").c_str(), nullptr);
        sign_info record{};
        ASSERT_EQ(core_document_list_signatures(doc.get(), &record), 1);
        EXPECT_EQ(std::string(record.name), utf8);
        EXPECT_EQ(core_document_get_signature(doc.get(), utf8.c_str(), &record), 1);
    }
    // The exports convert to the charset set here, so the expected name below is compared as the
    // bytes they produce under GB18030.
    environment.set("QEL_ANSI_CHARSET", "GB18030");
    {
        core_session *session = dllVelinMInit();
        dllVelinMOpen(session, dir.file("form.pdf").c_str());
        sign_info record{};
        ASSERT_EQ(dllVelinMSignList(session, &record), 1);
        EXPECT_EQ(std::string(record.name), "\xba\xcf\xcd\xac");
        // The export also accepts that same charset's bytes as a lookup key, answering 1.
        EXPECT_EQ(dllVelinMSignGet(session, "\xba\xcf\xcd\xac", &record), 1);
        dllVelinMClose(session);
        dllVelinMExit(&session);
    }
}

} // namespace
} // namespace qel::test
