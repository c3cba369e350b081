// Damaged files that readers open all the same: a cross-reference entry
// that misses its object by a few bytes (a page, the page tree, a font, a
// certified file's objects) and an object of an object stream that does not
// parse. Seals are added one save at a time, each save in place through the
// core, the way a person signs; a save that says it saved leaves every seal
// verifying and unchanged and the pages as they were opened, one that fails
// says why and leaves the file.
#include "signed_file_check.h"

#include "core/include/qel_core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qel::test {
namespace {

std::string text_of(const Bytes &pdf)
{
    return std::string(pdf.begin(), pdf.end());
}

// The first classic cross-reference section's entry for num moved by delta
// bytes; none when the section has no such entry in use.
Bytes with_entry_moved(Bytes pdf, int num, int delta)
{
    const std::string text = text_of(pdf);
    size_t at = text.find("\nxref");
    int first = 0, count = 0;
    if (at == std::string::npos)
        return {};
    at = text.find('\n', at + 1) + 1;
    if (std::sscanf(text.c_str() + at, "%d %d", &first, &count) != 2 || num < first || num >= first + count)
        return {};
    at = text.find('\n', at) + 1 + 20 * static_cast<size_t>(num - first);
    if (text[at + 17] != 'n')
        return {};
    const std::string moved = std::to_string(std::stoll(text.substr(at, 10)) + delta);
    const std::string digits = std::string(10 - moved.size(), '0') + moved;
    std::copy(digits.begin(), digits.end(), pdf.begin() + static_cast<long>(at));
    return pdf;
}

// The pages in object streams (qpdf), one of them, a font, unreadable.
Bytes with_damaged_object_in_a_stream(const TempDir &dir)
{
    const std::string plain = dir.file("plain.pdf"), packed = dir.file("packed.pdf");
    write_file(plain, text_of(make_pdf(2)));
    const std::string command = "qpdf '" + plain +
                                "' --object-streams=generate --compress-streams=n --decode-level=generalized '" +
                                packed + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    std::string text = read_file(packed);
    const size_t font = text.find("/BaseFont /Helvetica");
    const size_t open = font == std::string::npos ? font : text.rfind("<<", font);
    if (open == std::string::npos || text.find("/ObjStm") > open)
        return {};
    text[open + 1] = '(';
    return to_bytes(text);
}

// Seals S1, then S2, on the file, checking it after each save.
void SealTwice(const Bytes &damaged, FakeSigner &signer)
{
    TempDir dir;
    const std::string path = dir.file("damaged.pdf");
    write_file(path, text_of(damaged));
    std::vector<std::string> seals;
    for (const std::string name : {"S1", "S2"}) {
        SCOPED_TRACE(name);
        const std::string before = read_file(path);
        int pages = -1, saved = QEL_SAVE_FAILED;
        char why[256] = "";
        {
            Document doc(path);
            pages = dllVelinMPageCount(doc.get());
            dllVelinMCanDoSign(doc.get());
            const float x = name == "S1" ? 100.0f : 300.0f;
            ASSERT_EQ(doc.sign(signer, name, 1, {x, 100, x + 100, 200}), 0);
            saved = qelCoreSave(doc.get(), path.c_str(), QEL_SAVE_INCREMENTAL | QEL_SAVE_IN_PLACE);
            qelCoreFailure(doc.get(), why, sizeof why);
        }
        if (saved != QEL_SAVED) {
            EXPECT_NE(saved, QEL_SAVE_FAILED) << why;
            EXPECT_EQ(read_file(path), before);
            return;
        }
        seals.push_back(name);
        Document reopened(path);
        EXPECT_EQ(dllVelinMPageCount(reopened.get()), pages);
        for (const std::string &seal : seals) {
            int status = -1;
            const verify_result result = reopened.verify(signer, seal, &status);
            EXPECT_EQ(status, 0) << seal;
            EXPECT_EQ(result.digest_result, 0) << seal;
            EXPECT_EQ(result.changed, 0) << seal;
        }
    }
}

TEST(DamagedFiles, EverySealAndPageStayOrTheSaveSaysWhy)
{
    FakeSigner signer;
    PdfSpec certified;
    certified.pages.resize(2);
    certified.fields.push_back(PdfField{.name = "Certification", .x0 = 0, .y0 = 0, .x1 = 0, .y1 = 0, .certify = 2});
    const std::pair<const char *, Bytes> bases[] = {{"plain", make_pdf(2)}, {"certified", make_pdf(certified)}};
    int damaged_files = 0;
    for (const auto &[base, pdf] : bases) {
        for (int num = 1; num < 16; ++num) {
            for (const int delta : {1, -1, 9}) {
                const Bytes damaged = with_entry_moved(pdf, num, delta);
                if (damaged.empty())
                    continue;
                SCOPED_TRACE(testing::Message() << base << ": object " << num << " moved by " << delta);
                SealTwice(damaged, signer);
                damaged_files++;
            }
        }
    }
    EXPECT_GT(damaged_files, 40);
}

TEST(DamagedFiles, AnObjectOfAnObjectStreamThatDoesNotParse)
{
    TempDir dir;
    FakeSigner signer;
    const Bytes damaged = with_damaged_object_in_a_stream(dir);
    ASSERT_FALSE(damaged.empty()) << "qpdf made no object stream";
    SealTwice(damaged, signer);
}

} // namespace
} // namespace qel::test
