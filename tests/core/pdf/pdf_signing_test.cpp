// Signing PDFs with "SM2SM3-QEL" through the exports. Saved files are
// checked without the library: the /ByteRange is read from the bytes,
// OpenSSL checks the SM2 value over SM3 with Z, qpdf checks the file.
#include "signed_file_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace qel::test {
namespace {

using ::testing::ElementsAre;

// rotate is the page's /Rotate; matrix is the /Matrix text the appearance must carry to draw
// upright on that page.
struct RotationCase {
    int rotate;
    const char *matrix;
};

class SignRotatedPage : public ::testing::TestWithParam<RotationCase> {};

TEST_P(SignRotatedPage, SignatureVerifiesAndAppearanceUndoesRotation)
{
    TempDir dir;
    FakeSigner signer;
    PdfPage page;
    page.rotate = GetParam().rotate;
    Document doc(make_pdf({page}));

    ASSERT_EQ(doc.sign(signer, "Signature1"), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    expect_signature_verifies(dir.file("signed.pdf"), signer);
    // Each matrix turns back the page's rotation: 90 gives [0 1 -1 0 0 0], 180 negates both axes,
    // 270 gives [0 -1 1 0 0 0].
    EXPECT_NE(read_file(dir.file("signed.pdf")).find(GetParam().matrix), std::string::npos);
    verify_result result = doc.verify(signer, "Signature1");
    EXPECT_EQ(result.cert_result, 0);
    EXPECT_EQ(result.digest_result, 0);
    EXPECT_EQ(result.changed, 0);
    EXPECT_STREQ(result.cn, "Test Signer");
}

INSTANTIATE_TEST_SUITE_P(Rotations, SignRotatedPage,
                         ::testing::Values(RotationCase{0, "/Matrix[1 0 0 1 0 0]"},
                                           RotationCase{90, "/Matrix[0 1 -1 0 0 0]"},
                                           RotationCase{180, "/Matrix[-1 0 0 -1 0 0]"},
                                           RotationCase{270, "/Matrix[0 -1 1 0 0 0]"}));

TEST(PdfSigning, SignCallAsksSubjectKeyAndLengthAndTheSaveSigns)
{
    TempDir dir;
    FakeSigner signer;
    Document doc(make_pdf(1));

    ASSERT_EQ(doc.sign(signer, "Signature1"), 0);
    // Signing only asks for the subject, the key and a dry run of sign_digest that yields the
    // signature's length; the real signing waits for the save.
    EXPECT_THAT(signer.calls(), ElementsAre("signer_subject", "signer_key", "sign_digest:dry"));
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);
    // The save asks for the key again and signs the digest of the final bytes, under the text
    // "All_File".
    EXPECT_THAT(signer.calls(),
                ElementsAre("signer_subject", "signer_key", "sign_digest:dry", "signer_key", "sign_digest"));
    EXPECT_EQ(signer.last_text(), "All_File");

    // 80 bytes reported: 128 reserved, written as 256 hexadecimal digits.
    std::vector<long long> ranges = last_byte_range(to_bytes_of(dir.file("signed.pdf")));
    // The gap holds 128 reserved bytes as 256 hex digits plus the two angle brackets: 258.
    EXPECT_EQ(ranges[2] - ranges[1], 2 + 256);
    // Signatures exist; append only.
    EXPECT_NE(read_file(dir.file("signed.pdf")).find("/SigFlags 3"), std::string::npos);
}

TEST(PdfSigning, SignsAnExistingUnsignedFieldWithoutAddingOne)
{
    TempDir dir;
    FakeSigner signer;
    Document doc(make_pdf(PdfSpec{{PdfPage{}}, {PdfField{"Existing"}}}));

    ASSERT_EQ(doc.sign(signer, "Existing"), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    std::vector<sign_info> records = doc.list();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].name, "Existing");
    // Signing an existing unsigned field reuses it and its rectangle at x0 300 instead of adding a
    // second field.
    EXPECT_FLOAT_EQ(records[0].rect.x0, 300); // the field keeps its own rectangle
    expect_signature_verifies(dir.file("signed.pdf"), signer);
}

TEST(PdfSigning, TheFieldsLockAsksForBecomeReadOnly)
{
    struct Case {
        const char *action;
        int first_locked;
        int second_locked;
    } cases[] = {{"Include", 1, 0}, {"Exclude", 0, 1}, {"All", 1, 1}};
    for (const Case &c : cases) {
        TempDir dir;
        FakeSigner signer;
        PdfField first{"First"}, second{"Second"}, signature{"Signature1"};
        first.text = second.text = true;
        first.y0 = second.y0 = 600;
        first.y1 = second.y1 = 650;
        // The second text field sits beside the first so the two do not overlap.
        second.x0 = 450;
        second.x1 = 550;
        signature.lock_action = c.action;
        signature.lock_field = "First";
        Document doc(make_pdf(PdfSpec{{PdfPage{}}, {first, second, signature}}));

        ASSERT_EQ(doc.sign(signer, "Signature1"), 0);
        ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);
        Bytes saved = to_bytes_of(dir.file("signed.pdf"));
        EXPECT_EQ(field_flags(saved, "First") & 1, c.first_locked) << c.action;
        EXPECT_EQ(field_flags(saved, "Second") & 1, c.second_locked) << c.action;
        expect_signature_verifies(dir.file("signed.pdf"), signer);
    }
}

// Field names become /T, a resource name and a name in the content stream:
// blanks, delimiters and CJK must neither break the file nor the drawing.
TEST(PdfSigning, FieldNamesWithDelimitersAndCjkDrawTheSeal)
{
    // Name mixing a blank, parentheses, a slash, a '#' and CJK, each of which needs escaping in
    // /T, in a resource name or in the content stream.
    const std::string name = "签名 (1)/a#b";
    TempDir dir;
    FakeSigner signer;
    write_png(dir.file("seal.png"), 40, 40, {200, 0, 0});
    Bytes pdf = make_pdf(1);
    // The page centre point of the seal rectangle is white before signing, so the red read
    // afterwards can only come from the seal.
    ASSERT_EQ(render_pixel(pdf, 0, 150, 150), (std::array<unsigned char, 3>{255, 255, 255}));
    Document doc(pdf);

    ASSERT_EQ(doc.sign(signer, name, 1, {100, 100, 200, 200}, dir.file("seal.png")), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    EXPECT_EQ(render_pixel(to_bytes_of(dir.file("signed.pdf")), 0, 150, 150),
              (std::array<unsigned char, 3>{200, 0, 0}));
    std::vector<sign_info> records = doc.list();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::string(records[0].name), name);
    EXPECT_EQ(doc.verify(signer, name).digest_result, 0);
    expect_signature_verifies(dir.file("signed.pdf"), signer);
}

TEST(PdfSigning, SealAlphaBecomesAnInMemorySoftMaskAtNinetyPercent)
{
    TempDir dir;
    FakeSigner signer;
    write_png(dir.file("seal.png"), 40, 40, {0, 0, 0}, 200);
    Document doc(make_pdf(1));

    ASSERT_EQ(doc.sign(signer, "Seal", 1, {100, 100, 200, 200}, dir.file("seal.png")), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    // Black at alpha 200 * 0.9 = 180 over white leaves 255 - 180 = 75.
    auto pixel = render_pixel(to_bytes_of(dir.file("signed.pdf")), 0, 150, 150);
    // Black at alpha 200 times 0.9 = 180 over white leaves 255 - 180 = 75, within 3 for rounding.
    EXPECT_NEAR(pixel[0], 75, 3);
    // The soft mask is named after the field with "_mask".
    EXPECT_NE(read_file(dir.file("signed.pdf")).find("/Seal_mask"), std::string::npos);
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    // Only the seal and the saved file remain, so the mask was never written as a temporary file.
    EXPECT_THAT(files, ElementsAre("seal.png", "signed.pdf"));
}

struct FailureCase {
    const char *name;
    // Defaults describe a signing that succeeds; each case changes one member and sets the
    // expected code.
    std::string subject = "cn=Test Signer,o=Test Org,c=CN";
    int failing_slot = 0;
    const char *method = "SM2SM3-QEL";
    int page = 1;
    bool missing_image = false;
    int expected;
};

class SignFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SignFailure, ReturnsItsCodeAndLeavesNoField)
{
    const FailureCase &failure = GetParam();
    TempDir dir;
    FakeSigner signer(failure.subject);
    // failing_slot 0 means no slot fails; any other value names the FakeSigner slot to fail.
    if (failure.failing_slot)
        signer.fail(static_cast<FakeSigner::Slot>(failure.failing_slot));
    signer_params params = signer.params();
    std::string image = failure.missing_image ? dir.file("missing.png") : "";
    Document doc(make_pdf(1));

    EXPECT_EQ(dllVelinMSignDo(doc.get(), failure.method, &params, nullptr, failure.page, {100, 100, 200, 200},
                              "Signature1", image.c_str()),
              failure.expected);

    // A failed sign leaves no AcroForm behind, and a full save of the document carries no /Widget.
    EXPECT_EQ(dllVelinMSignList(doc.get(), nullptr), -2); // no AcroForm was made
    ASSERT_EQ(dllVelinMSaveX(doc.get(), dir.file("out.pdf").c_str(), 0), 1);
    EXPECT_EQ(read_file(dir.file("out.pdf")).find("/Widget"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignFailure,
                         ::testing::Values(FailureCase{.name = "SubjectWithoutCn",
                                                       .subject = "o=Test Org,c=CN",
                                                       .expected = -3},
                                           FailureCase{.name = "SubjectSlotFails",
                                                       .failing_slot = FakeSigner::SignerSubject,
                                                       .expected = -3},
                                           FailureCase{.name = "KeySlotFails",
                                                       .failing_slot = FakeSigner::SignerKey,
                                                       .expected = -3},
                                           FailureCase{.name = "DryRunFails",
                                                       .failing_slot = FakeSigner::SignDigest,
                                                       .expected = -3},
                                           FailureCase{.name = "UnknownMethod", .method = "RSA", .expected = -3},
                                           FailureCase{.name = "PageZero", .page = 0, .expected = -2},
                                           FailureCase{.name = "PageBeyondTheLast", .page = 2, .expected = -2},
                                           FailureCase{.name = "SealImageMissing",
                                                       .missing_image = true,
                                                       .expected = -4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PdfSigning, SubjectCnIsFoundInAnyCase)
{
    TempDir dir;
    // The CN is found in upper case and after another attribute.
    FakeSigner signer("O=Beta,CN=Alpha,C=CN");
    Document doc(make_pdf(1));

    EXPECT_EQ(doc.sign(signer, "Signature1"), 0);
}

TEST(PdfSigning, RefusesToSignASignedFieldOrOneWaitingForTheSave)
{
    TempDir dir;
    FakeSigner signer(FakeSigner::Form::SealSignature);
    Document doc(make_pdf(1));

    ASSERT_EQ(doc.sign(signer, "First"), 0);
    ASSERT_EQ(doc.sign(signer, "Second"), 0);
    // A second sign of a name still waiting for the save is refused with -2, and so is signing a
    // field already signed by a save.
    EXPECT_EQ(doc.sign(signer, "Second"), -2);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);
    EXPECT_EQ(doc.sign(signer, "First"), -2);
    EXPECT_EQ(doc.list().size(), 2u);
}

// MuPDF would give signatures of one save one /ByteRange with several gaps:
// the save signs each further one in a revision of its own.
TEST(PdfSigning, SignaturesOfOneSaveEachVerifyInARevisionOfTheirOwn)
{
    TempDir dir;
    FakeSigner first(FakeSigner::Form::SealSignature), second(FakeSigner::Form::SealSignature, "cn=Second Signer"),
        third(FakeSigner::Form::SealSignature, "cn=Third Signer");
    Document doc(make_pdf(2));

    ASSERT_EQ(doc.sign(first, "First", 1), 0);
    ASSERT_EQ(doc.sign(second, "Second", 2), 0);
    ASSERT_EQ(doc.sign(third, "Third", 2, {300, 300, 400, 400}), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    // The three signatures of one save each get a revision; only the last covers the whole file.
    expect_signature_verifies(dir.file("signed.pdf"), third);
    const std::pair<FakeSigner *, const char *> signatures[] = {{&first, "First"},
                                                                {&second, "Second"},
                                                                {&third, "Third"}};
    for (const auto &[signer, name] : signatures) {
        verify_result result = doc.verify(*signer, name);
        EXPECT_EQ(result.digest_result, 0) << name;
        // Every later revision only adds a signature, so none counts as a change to an earlier
        // one.
        EXPECT_EQ(result.changed, 0) << name << ": the later revisions only add signatures";
    }
}

TEST(PdfSigning, AClearedPendingSignatureIsNotMade)
{
    TempDir dir;
    FakeSigner signer;
    Document doc(make_pdf(1));

    ASSERT_EQ(doc.sign(signer, "First"), 0);
    ASSERT_EQ(doc.sign(signer, "Second"), 0);
    // The cleared pending signature is not made at save time, leaving only "First".
    EXPECT_EQ(dllVelinMSignClear(doc.get(), "Second"), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    ASSERT_EQ(doc.list().size(), 1u);
    EXPECT_STREQ(doc.list()[0].name, "First");
}

TEST(PdfSigning, APendingSignatureThatFailsFailsTheWholeSave)
{
    TempDir dir;
    FakeSigner first, second;
    write_file(dir.file("target.pdf"), "previous contents");
    Document doc(make_pdf(1));
    ASSERT_EQ(doc.sign(first, "First"), 0);
    ASSERT_EQ(doc.sign(second, "Second"), 0);
    // The second pending signature fails only at the save, after the first one has been made.
    second.fail(FakeSigner::SignDigest);

    EXPECT_EQ(doc.save(dir.file("target.pdf")), 0);

    // The target keeps its old bytes and is the only file in the directory, so no partial or
    // temporary output is left.
    EXPECT_EQ(read_file(dir.file("target.pdf")), "previous contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(PdfSigning, AFieldOnAnotherPageIsNotSigned)
{
    FakeSigner signer;
    Document doc(make_pdf(PdfSpec{{PdfPage{}, PdfPage{}}, {PdfField{.name = "OnFirst", .page = 0}}}));

    // The existing field is on page 1 in the sign call's 1-based numbering, so asking for page 2
    // is refused with -2.
    EXPECT_EQ(doc.sign(signer, "OnFirst", 2), -2);
}

TEST(PdfSigning, AFailedSaveLeavesTheTargetAsItWas)
{
    TempDir dir;
    FakeSigner signer;
    write_file(dir.file("target.pdf"), "previous contents");
    Document doc(make_pdf(1));
    ASSERT_EQ(doc.sign(signer, "Signature1"), 0);
    signer.fail(FakeSigner::SignDigest);

    // The failure comes from the save's real signing, after the dry run at sign time succeeded.
    EXPECT_EQ(doc.save(dir.file("target.pdf")), 0);

    EXPECT_EQ(read_file(dir.file("target.pdf")), "previous contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(PdfSigning, TwoSignaturesBothVerifyAfterTheSecondSave)
{
    TempDir dir;
    FakeSigner first(FakeSigner::Form::SealSignature), second(FakeSigner::Form::SealSignature, "cn=Second Signer");
    Document doc(make_pdf(2));

    ASSERT_EQ(doc.sign(first, "First", 1), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);
    ASSERT_EQ(doc.sign(second, "Second", 2), 0);
    // The second save writes over the same file, whose first signature must survive in the earlier
    // revision.
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    expect_signature_verifies(dir.file("signed.pdf"), second);
    verify_result one = doc.verify(first, "First");
    verify_result two = doc.verify(second, "Second");
    EXPECT_EQ(one.digest_result, 0);
    // The second signature's revision only adds a signature, so the first still reports changed 0.
    EXPECT_EQ(one.changed, 0); // the second signature's increment only adds a signature
    EXPECT_EQ(two.digest_result, 0);
    EXPECT_EQ(two.changed, 0);
    EXPECT_STREQ(two.cn, "Second Signer");
}

TEST(PdfSigning, CanDoSignOnlyWithoutCrossReferenceStreams)
{
    TempDir dir;
    Document streams(make_xref_stream_pdf());
    Document classic(make_pdf(1));

    // A document with cross-reference streams answers 0 and a classic one 1; a full save through
    // dllVelinMSaveX with incremental 0 makes the same document answer 1, and a null document
    // answers 0.
    EXPECT_EQ(dllVelinMCanDoSign(streams.get()), 0);
    EXPECT_EQ(dllVelinMCanDoSign(classic.get()), 1);
    ASSERT_EQ(dllVelinMSaveX(streams.get(), dir.file("rewritten.pdf").c_str(), 0), 1);
    EXPECT_EQ(dllVelinMCanDoSign(streams.get()), 1);
    EXPECT_EQ(dllVelinMCanDoSign(nullptr), 0);
}

} // namespace
} // namespace qel::test
