// Listing, lookup, verification, removal, signature bytes and the signed
// digest of PDF signatures; the tamper table changes saved bytes directly.
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace qel::test {
namespace {

// A one-page PDF signed by signer under "Signature1", saved at path.
Bytes signed_pdf(const TempDir &dir, FakeSigner &signer, const std::string &name = "signed.pdf")
{
    Document doc(make_pdf(1));
    // Any result other than 0 from sign or 1 from save throws, so a fixture that failed to sign
    // stops the test instead of handing unsigned bytes to a tamper case.
    if (doc.sign(signer, "Signature1") != 0 || doc.save(dir.file(name)) != 1)
        throw std::runtime_error("could not sign the fixture");
    // The bytes are read back from the saved file, so every tamper case edits exactly what the
    // save wrote and then reopens it as a new document.
    return to_bytes_of(dir.file(name));
}

// Opens a fresh document from the bytes and expects status 0, meaning the field was found and
// carries a signature; the caller then checks only the digest, certificate and changed results.
verify_result verify_bytes(const Bytes &pdf, FakeSigner &signer)
{
    Document doc(pdf);
    int status = 0;
    verify_result result = doc.verify(signer, "Signature1", &status);
    EXPECT_EQ(status, 0);
    return result;
}

// Overwrites text.size() bytes in place without changing the file's length, so cross-reference
// offsets and the /ByteRange still point at the same bytes; the caller keeps offset plus size
// inside pdf.
void replace_at(Bytes &pdf, size_t offset, const std::string &text)
{
    std::memcpy(pdf.data() + offset, text.data(), text.size());
}

// Returns the offset of the first occurrence, which for the signature keys is the only one in a
// once-signed fixture; a missing text throws rather than returning a sentinel.
size_t find(const Bytes &pdf, const std::string &text)
{
    auto at = std::search(pdf.begin(), pdf.end(), text.begin(), text.end());
    if (at == pdf.end())
        throw std::runtime_error("not found: " + text);
    return static_cast<size_t>(at - pdf.begin());
}

// The byte range written over the old one, padded to its width.
void rewrite_byte_range(Bytes &pdf, const std::vector<long long> &values)
{
    // at lands on the '[' just after "/ByteRange", and the new array must end before "/Contents<"
    // so the dictionary keeps its layout.
    size_t at = find(pdf, "/ByteRange[") + std::strlen("/ByteRange");
    size_t end = find(pdf, "/Contents<");
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ' ';
        text += std::to_string(values[i]);
    }
    text += "]";
    // Padding with spaces fills the old width exactly: with 40 bytes between at and end and a new
    // text of "[0 100 358 500]" (15 bytes), 25 spaces follow, and the file length is unchanged.
    text.resize(end - at, ' ');
    replace_at(pdf, at, text);
}

// tamper takes a copy of the signed bytes and returns the altered copy; digest_result and changed
// are the values verify must then report for the field.
struct TamperCase {
    const char *name;
    std::function<Bytes(Bytes)> tamper;
    int digest_result;
    int changed;
};

class Tamper : public ::testing::TestWithParam<TamperCase> {};

TEST_P(Tamper, GivesTheDigestAndChangedResults)
{
    TempDir dir;
    FakeSigner signer;
    Bytes pdf = GetParam().tamper(signed_pdf(dir, signer));

    verify_result result = verify_bytes(pdf, signer);

    EXPECT_EQ(result.digest_result, GetParam().digest_result);
    EXPECT_EQ(result.changed, GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tamper,
                         ::testing::
                             Values(TamperCase{"Untouched", [](Bytes pdf) { return pdf; }, 0, 0},
                                    TamperCase{"ByteFlippedInsideTheRange",
                                               [](Bytes pdf) {
                                                   // "(Hello)" lies inside the signed ranges, so the
                                                   // digest no longer matches while the file structure
                                                   // is untouched: 7, and changed stays 0.
                                                   replace_at(pdf, find(pdf, "(Hello)"), "(Jello)");
                                                   return pdf;
                                               },
                                               7, 0},
                                    TamperCase{"IncrementAppended", [](Bytes pdf) { return append_increment(pdf); }, 0,
                                               1},
                                    TamperCase{"ByteRangeWithASecondGap",
                                               [](Bytes pdf) {
                                                   // Six numbers make three ranges, adding a second gap
                                                   // of 20 bytes after the first 10 bytes of the tail;
                                                   // a /ByteRange of anything but two ranges around
                                                   // /Contents gives 3.
                                                   auto r = last_byte_range(pdf);
                                                   rewrite_byte_range(pdf, {0, r[1], r[2], 10, r[2] + 20, r[3] - 20});
                                                   return pdf;
                                               },
                                               3, 1},
                                    TamperCase{"GapMovedOffTheContents",
                                               [](Bytes pdf) {
                                                   // Moving both edges of the gap 2 bytes earlier keeps
                                                   // the covered end at r[2] + r[3], but the gap no
                                                   // longer starts at the '<' of /Contents, which also
                                                   // gives 3.
                                                   auto r = last_byte_range(pdf);
                                                   rewrite_byte_range(pdf, {0, r[1] - 2, r[2] - 2, r[3] + 2});
                                                   return pdf;
                                               },
                                               3, 1},
                                    TamperCase{"RangeEndingBeforeTheRevision",
                                               [](Bytes pdf) {
                                                   // The last range now stops 10 bytes short of the
                                                   // revision's end, so those bytes are unsigned;
                                                   // verify reports 3 and counts the file as changed.
                                                   auto r = last_byte_range(pdf);
                                                   rewrite_byte_range(pdf, {0, r[1], r[2], r[3] - 10});
                                                   return pdf;
                                               },
                                               3, 1},
                                    TamperCase{"ContentsReplaced",
                                               [](Bytes pdf) {
                                                   // r[1] is the offset of the '<' that opens
                                                   // /Contents, so 20 bytes further is a hex digit of
                                                   // the signature value, not a signed byte.
                                                   auto r = last_byte_range(pdf);
                                                   size_t digit = static_cast<size_t>(r[1]) + 20;
                                                   // Swapping between '0' and '1' always changes the
                                                   // digit; the signed bytes are intact but the
                                                   // signature value no longer matches them, giving 7
                                                   // with changed 0.
                                                   pdf[digit] = pdf[digit] == '0' ? '1' : '0';
                                                   return pdf;
                                               },
                                               7, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PdfVerify, SignatureOverPlainSm3VerifiesThroughTheSecondAttempt)
{
    TempDir dir;
    FakeSigner signer;
    Bytes pdf = signed_pdf(dir, signer);
    std::vector<long long> r = last_byte_range(pdf);
    // Signs the bare SM3 digest of the signed ranges, without the signer's Z value, so verify only
    // succeeds if it retries with a plain digest after the first check fails.
    Bytes plain = signer.key().sign_digest(openssl_sm3(ranged_bytes(pdf, r)));
    std::string hex = to_hex(plain);
    // The gap holds the hex digits plus the two angle brackets, so its width minus 2 is the space
    // for digits: a gap of 258 gives 256 digits, zero-padded after the new value.
    hex.resize(static_cast<size_t>(r[2] - r[1] - 2), '0');
    replace_at(pdf, static_cast<size_t>(r[1]) + 1, hex);

    verify_result result = verify_bytes(pdf, signer);

    EXPECT_EQ(result.digest_result, 0);
    EXPECT_EQ(result.cert_result, 0);
}

TEST(PdfVerify, CertificateAndDigestResultsAreSeparate)
{
    TempDir dir;
    FakeSigner signer;
    Bytes pdf = signed_pdf(dir, signer);
    // A refused certificate must not affect the digest check: cert_result 7 with digest_result 0.
    signer.fail(FakeSigner::CheckCertificate);
    verify_result refused = verify_bytes(pdf, signer);
    EXPECT_EQ(refused.cert_result, 7);
    EXPECT_EQ(refused.digest_result, 0);

    FakeSigner other;
    // A signer with a different key leaves the certificate check alone but fails the digest with
    // 7, while the reason, location and signing time are still filled from the signature.
    verify_result wrong_key = verify_bytes(pdf, other);
    EXPECT_EQ(wrong_key.digest_result, 7);
    EXPECT_STREQ(wrong_key.reason, "N/A");
    EXPECT_STREQ(wrong_key.location, "N/A");
    EXPECT_EQ(std::string(wrong_key.m).rfind("D:", 0), 0u);
}

TEST(PdfVerify, StatusForMissingStructuresAndUnsignedFields)
{
    FakeSigner signer;
    Document plain(make_pdf(1));
    Document form(make_pdf(PdfSpec{{PdfPage{}}, {PdfField{"Empty"}}}));
    int status = 0;

    // Status codes by case: -2 when the document has no AcroForm, -1 for a field that exists but
    // is unsigned, -4 for a name with no field.
    plain.verify(signer, "Empty", &status);
    EXPECT_EQ(status, -2);
    form.verify(signer, "Empty", &status);
    EXPECT_EQ(status, -1);
    form.verify(signer, "Nobody", &status);
    EXPECT_EQ(status, -4);
    verify_result ignored{};
    signer_params params = signer.params();
    // A null document is answered with -1 directly by the export.
    EXPECT_EQ(dllVelinMSignVerify(nullptr, "SM2SM3-QEL", &params, "Empty", &ignored), -1);
}

// An update that puts an unsigned field of the same name before the signed
// one used to hide the signature: verification answered -1 (not signed).
TEST(PdfVerify, AnUnsignedNamesakeBeforeTheSignedFieldDoesNotHideIt)
{
    TempDir dir;
    FakeSigner signer;
    // The namesake comes first in field order, so a lookup that stops at the first field named
    // "Signature1" would find the unsigned one.
    Bytes pdf = append_field_first(signed_pdf(dir, signer), PdfField{"Signature1"});
    Document doc(pdf);
    ASSERT_EQ(doc.list().size(), 2u);

    int status = -9;
    verify_result result = doc.verify(signer, "Signature1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result.digest_result, 0);
    // The namesake sits in an increment after the signed revision, so the signature is reported as
    // changed.
    EXPECT_EQ(result.changed, 1) << "the namesake came in an update after the signature";
    int length = 0;
    EXPECT_EQ(dllVelinMGetSignatureData(doc.get(), "Signature1", nullptr, &length), 0);
    EXPECT_EQ(length, 128);
    auto key = signer.key().public_key();
    unsigned char digest[32];
    // 65 bytes is the uncompressed public point; the digest returned must be the one the signer
    // signed at save time.
    EXPECT_EQ(dllVelinMGetHashData(doc.get(), "Signature1", key.data(), 65, digest, &length), 0);
    EXPECT_EQ(Bytes(digest, digest + 32), signer.last_digest());
}

TEST(PdfList, CountsSignatureFieldsOnlyAndSkipsAKidsCycle)
{
    // Only the two signature fields count; the text field is skipped and the field whose /Kids
    // loop back is passed over without hanging the listing.
    Document doc(make_pdf(PdfSpec{{PdfPage{}, PdfPage{}},
                                  {PdfField{.name = "A", .page = 0}, PdfField{.name = "Text", .page = 0, .text = true},
                                   PdfField{.name = "B", .page = 1}, PdfField{.name = "Loop", .kids_cycle = true}}}));

    std::vector<sign_info> records = doc.list();

    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[0].name, "A");
    // Pages in the records are 0-based, in the order the fields appear.
    EXPECT_EQ(records[0].page, 0);
    EXPECT_STREQ(records[1].name, "B");
    EXPECT_EQ(records[1].page, 1);
    EXPECT_FLOAT_EQ(records[1].rect.y1, 400);
    Document plain(make_pdf(1));
    // With no AcroForm the listing answers -2 even before looking at the output pointer.
    EXPECT_EQ(dllVelinMSignList(plain.get(), nullptr), -2);
}

TEST(PdfList, PixelRectangleOfASignedFieldIsItsPageSpaceRectangle)
{
    TempDir dir;
    FakeSigner signer;
    Document doc(make_pdf(1));
    // The sign call takes a 1-based page and a rectangle measured from the page's top-left corner.
    ASSERT_EQ(doc.sign(signer, "Signature1", 1, {100, 120, 200, 240}), 0);

    std::vector<sign_info> records = doc.list();

    ASSERT_EQ(records.size(), 1u);
    EXPECT_NEAR(records[0].pixel_rect.x0, 100, 1);
    EXPECT_NEAR(records[0].pixel_rect.y0, 120, 1);
    EXPECT_NEAR(records[0].pixel_rect.x1, 200, 1);
    EXPECT_NEAR(records[0].pixel_rect.y1, 240, 1);
    // The /Rect y is flipped against the page height: the top edge at 120 from the top becomes y1
    // = 841.8898 - 120 = 721.8898.
    EXPECT_NEAR(records[0].rect.y1, 841.8898 - 120, 0.01); // /Rect in default user space
}

TEST(PdfGet, FillsTheRecordFromTheFieldAndItsValue)
{
    TempDir dir;
    FakeSigner signer;
    signed_pdf(dir, signer);
    Document doc(dir.file("signed.pdf"));
    sign_info record{};

    // dllVelinMSignGet returns 1 when the field is found and 0 for an unknown name, unlike the
    // negative codes of the other exports.
    ASSERT_EQ(dllVelinMSignGet(doc.get(), "Signature1", &record), 1);
    EXPECT_STREQ(record.name, "Signature1");
    EXPECT_EQ(record.page, 0);
    EXPECT_STREQ(record.verify.reason, "N/A");
    // The signing time is checked only by its length, 17 characters in the "D:" form with a
    // trailing Z, since its value depends on the clock.
    EXPECT_EQ(std::string(record.verify.m).size(), std::strlen("D:20240101120000Z"));
    EXPECT_EQ(dllVelinMSignGet(doc.get(), "Nobody", &record), 0);
}

TEST(PdfSignatureData, SizeQueryThenExactBufferThenTooSmall)
{
    TempDir dir;
    FakeSigner signer;
    Bytes pdf = signed_pdf(dir, signer);
    Document doc(pdf);
    int length = 0;

    // A null buffer is a size query: length comes back as 128 and nothing is written.
    ASSERT_EQ(dllVelinMGetSignatureData(doc.get(), "Signature1", nullptr, &length), 0);
    ASSERT_EQ(length, 128);
    Bytes buffer(static_cast<size_t>(length));
    ASSERT_EQ(dllVelinMGetSignatureData(doc.get(), "Signature1", buffer.data(), &length), 0);
    Bytes expected = gap_signature(pdf, last_byte_range(pdf));
    // The bytes returned equal the decoded value in the /Contents gap of the last /ByteRange.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    int small = length - 1;
    // One byte less than the signature needs gives -5; an unknown field gives -4 even for a size
    // query.
    EXPECT_EQ(dllVelinMGetSignatureData(doc.get(), "Signature1", buffer.data(), &small), -5);
    EXPECT_EQ(dllVelinMGetSignatureData(doc.get(), "Nobody", nullptr, &length), -4);
}

TEST(PdfHashData, EqualsTheDigestTheSignerSignedAndChecksTheKey)
{
    TempDir dir;
    FakeSigner signer;
    Bytes pdf = signed_pdf(dir, signer);
    Document doc(pdf);
    auto key = signer.key().public_key();
    unsigned char digest[32];
    int length = 0;

    ASSERT_EQ(dllVelinMGetHashData(doc.get(), "Signature1", key.data(), 65, digest, &length), 0);
    // The digest is 32 bytes and matches what the signer last signed, so it covers the same ranges
    // and Z value as the save.
    EXPECT_EQ(length, 32);
    EXPECT_EQ(Bytes(digest, digest + 32), signer.last_digest());
    // A key length of 64 is refused with -1, as is a 65-byte key whose first byte marks a
    // compressed point.
    EXPECT_EQ(dllVelinMGetHashData(doc.get(), "Signature1", key.data(), 64, digest, &length), -1);
    key[0] = 0x02;
    EXPECT_EQ(dllVelinMGetHashData(doc.get(), "Signature1", key.data(), 65, digest, &length), -1);
}

TEST(PdfClear, RemovesTheFieldAndItsWidgetAndTheFileStaysValid)
{
    TempDir dir;
    FakeSigner signer;
    signed_pdf(dir, signer);
    Document doc(dir.file("signed.pdf"));

    // Clearing a name that has no field is not an error and returns 0.
    EXPECT_EQ(dllVelinMSignClear(doc.get(), "Nobody"), 0);
    ASSERT_EQ(dllVelinMSignClear(doc.get(), "Signature1"), 0);
    EXPECT_EQ(doc.list().size(), 0u);
    ASSERT_EQ(doc.save(dir.file("cleared.pdf")), 1);

    EXPECT_EQ(doc.list().size(), 0u);
    int status = 0;
    doc.verify(signer, "Signature1", &status);
    // After the clear the AcroForm remains, so verify answers -4 (no such field) rather than -2;
    // qpdf must still accept the rewritten file.
    EXPECT_EQ(status, -4);
    EXPECT_TRUE(qpdf_accepts(dir.file("cleared.pdf")));
}

TEST(PdfClear, ClearingAPendingSignatureLetsTheSaveSucceed)
{
    TempDir dir;
    FakeSigner signer;
    Document doc(make_pdf(1));
    ASSERT_EQ(doc.sign(signer, "Signature1"), 0);

    // The pending signature is dropped with its field, so the save has nothing to sign and still
    // returns 1.
    ASSERT_EQ(dllVelinMSignClear(doc.get(), "Signature1"), 0);
    EXPECT_EQ(doc.save(dir.file("out.pdf")), 1);
    EXPECT_EQ(doc.list().size(), 0u);
}

} // namespace
} // namespace qel::test
