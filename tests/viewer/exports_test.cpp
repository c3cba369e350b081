// libVelinDLL.so's signing, verification, image and text exports: documents
// signed through the viewer and checked by the headless library and by
// OpenSSL, what differs from the headless library, and every export's
// answer to a null handle.
#include "viewer/include/VelinDLL.h"
#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/core/ofd_sign/ofd_package_check.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace qel::test {
namespace {

// Method name handed unchanged to every sign and verify export and to the headless library's
// verify, so all of them pick the same scheme.
constexpr const char *kMethod = "SM2SM3-QEL";

// Each test gets a new temporary directory, a fake signer with its own key, a host and a viewer
// session. Members are built in declaration order, so `dir` exists before `seal` asks it for a
// path.
struct ViewerExports : ::testing::Test {
    TempDir dir;
    FakeSigner signer;
    RecordingHost host; // outlives the session, whose Close still sets a title
    Session session;
    std::string seal;

    // The 40 by 40 seal picture is red 200 on its first channel. The render tests look for that
    // value on the canvas once a seal is placed.
    ViewerExports() : seal(dir.file("seal.png")) { write_png(seal, 40, 40, {200, 0, 0}); }

    std::string pdf_path(const Bytes &pdf) { return write_pdf(dir.file("doc.pdf"), pdf); }

    void open(const std::string &path)
    {
        // Opens with no host view, which is enough for signing, listing and verifying. Only the
        // rendering tests pass `host.view()`.
        VelinDllOpen(session, nullptr, path.c_str());
        ASSERT_GT(VelinDllPageCount(session), 0) << path;
    }

    void sign(int page, velinm_rect r, const char *name)
    {
        signer_params params = signer.params();
        // `page` is a page index, and `r` is in page points as x0, y0, x1, y1. The empty string is
        // passed where the export takes one, and a nonzero answer stops the test at once.
        ASSERT_EQ(VelinDllSignDo(session, kMethod, &params, "", page, r.x0, r.y0, r.x1, r.y1, name, seal.c_str()), 0);
    }

    verify_result verify(const char *name, int expected_status = 0)
    {
        signer_params params = signer.params();
        verify_result out{};
        // EXPECT rather than ASSERT, so the caller still gets `out` to check digest_result and
        // changed when the status differs.
        EXPECT_EQ(VelinDllSignVerify(session, kMethod, &params, name, &out), expected_status) << name;
        return out;
    }
};

TEST_F(ViewerExports, APdfSignedThroughTheViewerVerifiesWithTheCoreAndOpenSsl)
{
    const std::string path = pdf_path(make_pdf(2));
    open(path);
    sign(1, {100, 100, 200, 200}, "seal1");
    sign_info info{};
    ASSERT_EQ(VelinDllSignGet(session, "seal1", &info), 1);
    EXPECT_EQ(info.page, 1) << "pages are indexes";
    VelinDllToPage(session, 1);
    ASSERT_EQ(VelinDllSave(session, path.c_str()), 0);
    EXPECT_EQ(VelinDllPageNo(session), 1) << "the saved file shows the same page";

    const Bytes saved = to_bytes_of(path);
    // Reads back the last /ByteRange of the saved PDF. `ranged_bytes` joins the covered parts,
    // which are the bytes the signature signs, and `gap_signature` takes the signature from the
    // gap between them.
    const std::vector<long long> ranges = last_byte_range(saved);
    const Bytes signed_bytes = ranged_bytes(saved, ranges);
    // Verifies independently of the library: OpenSSL checks the signature in the gap against the
    // signed bytes with the signer's public key.
    EXPECT_TRUE(signer.key().verify_message(signed_bytes, gap_signature(saved, ranges))) << "OpenSSL";
    {
        // The headless library opens the saved file on its own. `status` starts at -9 so that a
        // verify which never writes it cannot pass as 0. The scope closes the document before the
        // viewer verifies.
        Document core(path);
        int status = -9;
        EXPECT_EQ(core.verify(signer, "seal1", &status).digest_result, 0) << "the headless library";
        EXPECT_EQ(status, 0);
    }
    const verify_result out = verify("seal1");
    EXPECT_EQ(out.digest_result, 0);
    EXPECT_EQ(out.changed, 0);

    // The digest the signature signs, with and without the Z value.
    const std::array<unsigned char, 65> key = signer.key().public_key();
    unsigned char digest[32];
    int digest_length = 0;
    // The key is 65 bytes, an uncompressed point. With the last argument 1, the digest includes
    // the Z value from that key and must equal the digest the fake signer was last handed. The
    // length comes back as 32.
    ASSERT_EQ(VelinDllGetHashData(session, "seal1", key.data(), 65, digest, &digest_length, 1), 0);
    EXPECT_EQ(digest_length, 32);
    EXPECT_EQ(Bytes(digest, digest + 32), signer.last_digest());
    // With the last argument 0 the digest is plain SM3 over the signed bytes, so it matches
    // OpenSSL's SM3. A null length pointer is accepted.
    ASSERT_EQ(VelinDllGetHashData(session, "seal1", key.data(), 65, digest, nullptr, 0), 0);
    EXPECT_EQ(Bytes(digest, digest + 32), openssl_sm3(signed_bytes));
}

TEST_F(ViewerExports, AnOfdSignedThroughTheViewerVerifiesWithTheCoreAndOpenSsl)
{
    // The OFD file is signed in place and saved over itself. The signature then lives inside the
    // package as Doc_0/Signs/Sign_0.
    const std::string path = dir.file("doc.ofd");
    OfdFixture::a4(2).write(path);
    open(path);
    sign(1, {20, 30, 60, 50}, "seal1");
    ASSERT_EQ(VelinDllSave(session, path.c_str()), 0);

    const std::string xml = zip_entry(path, "Doc_0/Signs/Sign_0/Signature.xml");
    const std::string value = zip_entry(path, "Doc_0/Signs/Sign_0/SignedValue.dat");
    // OFD signs the SM3 digest of Signature.xml. SignedValue.dat holds the signature, and OpenSSL
    // checks it against that digest.
    EXPECT_TRUE(signer.key().verify_digest(openssl_sm3(to_bytes(xml)), to_bytes(value))) << "OpenSSL";
    {
        // Uses the headless library's C interface: Init, Open, verify, then Close and Exit in that
        // order. Exit takes the handle's address.
        core_session *core = dllVelinMInit();
        dllVelinMOpen(core, path.c_str());
        signer_params params = signer.params();
        verify_result out{};
        // In an OFD document a signature is named by its ID, here "1", not by the name given to
        // SignDo.
        EXPECT_EQ(dllVelinMSignVerify(core, kMethod, &params, "1", &out), 0) << "the headless library";
        EXPECT_EQ(out.digest_result, 0);
        dllVelinMClose(core);
        dllVelinMExit(&core);
    }
    // A null array asks only for the count. The second call fills one record for the single
    // signature.
    ASSERT_EQ(VelinDllSignList(session, nullptr), 1);
    sign_info info{};
    VelinDllSignList(session, &info);
    EXPECT_STREQ(info.name, "1");
    EXPECT_EQ(info.page, 1);
    EXPECT_EQ(verify("1").digest_result, 0);

    // The stored value by the signature's ID; its length is the result.
    int length = 0;
    verify_result texts{};
    EXPECT_EQ(VelinDllGetSignatureData(session, "1", nullptr, &length, &texts), static_cast<int>(value.size()));
    EXPECT_EQ(length, static_cast<int>(value.size()));
    // Only the first byte of the time text is checked, to show the signing time was filled in.
    EXPECT_NE(texts.m[0], 0) << "the signing time";
    std::string buffer(value.size(), '\0');
    EXPECT_EQ(VelinDllGetSignatureData(session, "1", buffer.data(), &length, nullptr), static_cast<int>(value.size()));
    EXPECT_EQ(buffer, value);
    // An ID with no signature gives 0 and no length.
    EXPECT_EQ(VelinDllGetSignatureData(session, "2", buffer.data(), &length, nullptr), 0);

    const std::array<unsigned char, 65> key = signer.key().public_key();
    unsigned char digest[32];
    ASSERT_EQ(VelinDllGetHashData(session, "1", key.data(), 65, digest, nullptr, 0), 0);
    EXPECT_EQ(Bytes(digest, digest + 32), openssl_sm3(to_bytes(xml)));
    EXPECT_EQ(VelinDllGetHashData(session, "7", key.data(), 65, digest, nullptr, 0), -1);
    EXPECT_EQ(VelinDllGetSignatureContentStat(session, "1"), 0);

    // The '/' key puts the viewer into search mode, which the OFD clear must then end.
    VelinDllHandleKey(session, '/');
    ASSERT_EQ(VelinDllIsSearching(session), 1);
    EXPECT_EQ(VelinDllSignClear(session, "1"), 0);
    EXPECT_EQ(VelinDllIsSearching(session), 0) << "clearing an OFD signature ends search mode";
}

TEST_F(ViewerExports, SigningClearingAndStampingShowOnThePageAtOnce)
{
    // The window size is packed as height in the high 16 bits and width in the low 16. 600 << 16 |
    // 800 gives an 800 by 600 window, matching the canvas.
    VelinDllHandleSize(session, 0, 600u << 16 | 800u);
    VelinDllOpen(session, host.view(), pdf_path(make_pdf(1)).c_str());
    // At 72 dpi one page point is one canvas pixel, so page coordinates map straight to pixels.
    VelinDllHandleZoomTo(session, 72);
    Canvas canvas(800, 600);
    // Page space at 72 dpi is the image's pixels; the page is centred across.
    auto shown = [&](int x, int y) {
        VelinDllRender(session, canvas.get(), 0);
        // The 595-point page is centred in 800 pixels: (800 − 595) / 2 = 102 pixels of margin on
        // the left. No offset is added downward. The lambda renders again each time, so it shows
        // the state at that moment.
        return canvas.pixel(102 + x, y);
    };
    // The canvas holds blue, green, red, alpha, so the seal's red 200 shows up in the third byte.
    const std::array<unsigned char, 4> white = {255, 255, 255, 255}, red = {0, 0, 200, 255};
    ASSERT_EQ(shown(150, 150), white);

    // Signs page index 0 without saving. The render right after must already show the seal.
    sign(0, {100, 100, 200, 200}, "seal1");
    EXPECT_EQ(shown(150, 150), red) << "the seal shows before the save";
    EXPECT_EQ(VelinDllSignClear(session, "seal1"), 0);
    EXPECT_EQ(shown(150, 150), white);

    const std::string picture = dir.file("picture.png");
    write_png(picture, 600, 600, {200, 0, 0});
    // ImageAdd counts pages from 1, so 1 is the only page. The last argument is the picture's dpi:
    // 600 pixels at 600 dpi cover 72 points from (400, 400).
    ASSERT_EQ(VelinDllImageAdd(session, 1, 400, 400, "stamp", picture.c_str(), 600), 0);
    EXPECT_EQ(shown(400, 400), red);
    ASSERT_EQ(VelinDllImageDelete(session, 1, "stamp"), 0);
    EXPECT_EQ(shown(400, 400), white);
}

TEST_F(ViewerExports, SignDoAnswersZeroOnceADocumentIsOpen)
{
    signer_params params = signer.params();
    // Before any document is open, SignDo answers -1.
    EXPECT_EQ(VelinDllSignDo(session, kMethod, &params, "", 0, 10, 10, 50, 50, "x", seal.c_str()), -1);
    open(pdf_path(make_pdf(1)));
    // Page index 5 of a one-page document still answers 0. The SignGet after it shows that no
    // field was made.
    EXPECT_EQ(VelinDllSignDo(session, kMethod, &params, "", 5, 10, 10, 50, 50, "x", seal.c_str()), 0) << "no such page";
    sign_info info{};
    EXPECT_EQ(VelinDllSignGet(session, "x", &info), 0) << "nothing was signed";
    // A signer subject without a cn part is likewise answered with 0 and leaves no field.
    FakeSigner nameless("o=No Name,c=CN");
    params = nameless.params();
    EXPECT_EQ(VelinDllSignDo(session, kMethod, &params, "", 0, 10, 10, 50, 50, "y", seal.c_str()), 0)
        << "a signer without cn";
    EXPECT_EQ(VelinDllSignGet(session, "y", &info), 0);
}

TEST_F(ViewerExports, ListAndGetLeaveTheChangedFlagToContentStat)
{
    const std::string path = pdf_path(make_pdf(2));
    open(path);
    sign(0, {100, 100, 200, 200}, "first");
    ASSERT_EQ(VelinDllSave(session, path.c_str()), 0);
    // A later revision gives page 1 new contents: the signed page changed.
    write_pdf(path, append_increment(to_bytes_of(path), 0));
    open(path);

    sign_info info{};
    // A marker value that neither SignGet nor SignList should overwrite. They do not report
    // whether the signed content changed.
    info.verify.changed = 7;
    ASSERT_EQ(VelinDllSignGet(session, "first", &info), 1);
    EXPECT_EQ(info.verify.changed, 7);
    sign_info listed[1] = {};
    listed[0].verify.changed = 9;
    // The array has room for the one field. Its preset `changed` of 9 must come back untouched.
    ASSERT_EQ(VelinDllSignList(session, listed), 1);
    EXPECT_STREQ(listed[0].name, "first");
    EXPECT_EQ(listed[0].verify.changed, 9);

    // Only ContentStat and SignVerify report the later change. ContentStat answers 1 both for the
    // changed field and for a name with no signed field.
    EXPECT_EQ(VelinDllGetSignatureContentStat(session, "first"), 1);
    EXPECT_EQ(VelinDllGetSignatureContentStat(session, "nobody"), 1) << "no signed field of that name";
    EXPECT_EQ(verify("first").changed, 1);
}

TEST_F(ViewerExports, SignatureBytesAndTheirTexts)
{
    const std::string path = pdf_path(make_pdf(1));
    open(path);
    sign(0, {100, 100, 200, 200}, "seal1");
    ASSERT_EQ(VelinDllSave(session, path.c_str()), 0);

    int length = 0;
    verify_result texts{};
    // For PDF the answer is 0. A null buffer makes the export report the needed size in `length`
    // and fill the signing texts.
    ASSERT_EQ(VelinDllGetSignatureData(session, "seal1", nullptr, &length, &texts), 0);
    ASSERT_GT(length, 0);
    // The signing time is in the PDF date form, which starts with "D:". Reason and location
    // default to "N/A".
    EXPECT_EQ(std::string(texts.m, 2), "D:");
    EXPECT_STREQ(texts.reason, "N/A");
    EXPECT_STREQ(texts.location, "N/A");

    // Filled with 0xEE so the check can tell written bytes from untouched ones.
    Bytes exact(length, 0xEE);
    EXPECT_EQ(VelinDllGetSignatureData(session, "seal1", exact.data(), &length, nullptr), 0);
    const Bytes saved = to_bytes_of(path);
    const Bytes der = gap_signature(saved, last_byte_range(saved));
    // The size reported covers the whole gap, which may be longer than the DER signature. Only the
    // DER prefix is compared.
    ASSERT_LE(der.size(), exact.size());
    EXPECT_EQ(Bytes(exact.begin(), exact.begin() + der.size()), der) << "a buffer of exactly the size receives them";

    // A 4-byte buffer is too small. The answer is still 0, `small_length` is raised to the size
    // needed, and no byte is written.
    Bytes small(4, 0xEE);
    int small_length = 4;
    EXPECT_EQ(VelinDllGetSignatureData(session, "seal1", small.data(), &small_length, nullptr), 0);
    EXPECT_EQ(small_length, length);
    EXPECT_EQ(small, Bytes(4, 0xEE)) << "a buffer too small stays untouched";

    // An unknown field name gives -4 for a PDF that has signature fields.
    EXPECT_EQ(VelinDllGetSignatureData(session, "nobody", nullptr, &length, nullptr), -4);
}

TEST_F(ViewerExports, KeysThatAreNoSm2PublicKeyGiveNoDigest)
{
    const std::string path = pdf_path(make_pdf(1));
    open(path);
    sign(0, {100, 100, 200, 200}, "seal1");
    ASSERT_EQ(VelinDllSave(session, path.c_str()), 0);
    std::array<unsigned char, 65> key = signer.key().public_key();
    unsigned char digest[32];
    // A 64-byte key is rejected with -1 before the name is looked up.
    EXPECT_EQ(VelinDllGetHashData(session, "seal1", key.data(), 64, digest, nullptr, 1), -1) << "64 bytes";
    // Leading bytes 0x02 and 0x03 mark compressed points, and both are refused. Only the 0x04
    // uncompressed form with 65 bytes gets a digest.
    for (unsigned char first : {0x02, 0x03}) {
        key[0] = first;
        EXPECT_EQ(VelinDllGetHashData(session, "seal1", key.data(), 65, digest, nullptr, 1), -1) << int(first);
    }
    key[0] = 0x04;
    // With a well-formed key again, the unknown name gives -4. This shows the key is checked
    // before the name.
    EXPECT_EQ(VelinDllGetHashData(session, "nobody", key.data(), 65, digest, nullptr, 1), -4);
}

TEST_F(ViewerExports, MissingFormsAndCertificates)
{
    open(pdf_path(make_pdf(1)));
    sign_info info{};
    // A PDF with no signature form: listing gives -2, Get and Clear of a missing name give 0, and
    // GetSignatureData gives -2.
    EXPECT_EQ(VelinDllSignList(session, nullptr), -2);
    EXPECT_EQ(VelinDllSignGet(session, "x", &info), 0);
    EXPECT_EQ(VelinDllSignClear(session, "x"), 0);
    int length = 0;
    EXPECT_EQ(VelinDllGetSignatureData(session, "x", nullptr, &length, nullptr), -2);

    pkcs7_cert_info cert{};
    const unsigned char junk[4] = {1, 2, 3, 4};
    // Needs no session. The same 4 junk bytes give 0 under the test method and 7 under "SHA1", so
    // the answer depends on the method string.
    EXPECT_EQ(VelinDllGetCertFromSignature(nullptr, "SM2SM3-QEL", junk, 4, &cert), 0);
    EXPECT_EQ(VelinDllGetCertFromSignature(nullptr, "SHA1", junk, 4, &cert), 7);
}

TEST_F(ViewerExports, SealsAcrossPagesTakeIndexesAndBoxesTakeAPageNumber)
{
    const std::string path = pdf_path(make_pdf(3));
    open(path);
    const float x0 = 550, y0 = 100, x1 = 650, y1 = 200; // over the right edge of a 595-point page
    // A box reaching past the page's right edge can be signed across pages (0). A box inside the
    // page gives -2.
    EXPECT_EQ(VelinDllCanSignBoxDoAcross(session, 1, 0, x0, y0, x1, y1), 0);
    EXPECT_EQ(VelinDllCanSignBoxDoAcross(session, 1, 0, 100, 100, 200, 200), -2);
    // Each page's part is a seal of its own after the first: seal signatures, as keys make them.
    FakeSigner seal_signer(FakeSigner::Form::SealSignature);
    signer_params params = seal_signer.params();
    // Signs across page indexes 1 to 2. The list after saving then holds one signature per page,
    // on pages 1 and 2, and the second is verified on its own.
    EXPECT_EQ(VelinDllSignAcrossDo(session, kMethod, &params, "", 1, 2, x0, y0, x1, y1, "across", seal.c_str()), 0);
    ASSERT_EQ(VelinDllSave(session, path.c_str()), 0);
    // The count from a null-array call sizes the vector. The second call fills it.
    std::vector<sign_info> records(VelinDllSignList(session, nullptr));
    ASSERT_EQ(records.size(), 2u);
    VelinDllSignList(session, records.data());
    EXPECT_EQ(records[0].page, 1);
    EXPECT_EQ(records[1].page, 2);
    verify_result second{};
    EXPECT_EQ(VelinDllSignVerify(session, kMethod, &params, records[1].name, &second), 0);
    EXPECT_EQ(second.digest_result, 0);
}

TEST_F(ViewerExports, ImageStampsAndPictures)
{
    const std::string picture = dir.file("picture.png");
    std::vector<unsigned char> pixels(600 * 600 * 3, 255);
    // A 600 by 600 picture in white, three channels, written by the test support and not by the
    // viewer.
    ASSERT_EQ(write_pixels_png(picture.c_str(), 600, 600, 3, pixels.data(), 0), 0);
    open(pdf_path(make_pdf(2)));

    // Page 2 at 300 dpi: 600 pixels are 2 inches, which is 144 points wide.
    EXPECT_EQ(VelinDllImageAdd(session, 2, 300, 400, "stamp", picture.c_str(), 300), 0);
    EXPECT_EQ(VelinDllImageAdd(session, 1, 300, 400, "own", picture.c_str(), 0), 0);
    ASSERT_EQ(VelinDllImageList(session, nullptr), 2);
    image_info images[2]{};
    VelinDllImageList(session, images);
    // ImageList reports pages as indexes, so page 1 comes back as 0. "own" lists first although it
    // was added second.
    EXPECT_EQ(images[0].page, 0);
    EXPECT_STREQ(images[0].name, "own");
    EXPECT_FLOAT_EQ(images[0].rect.x1 - images[0].rect.x0, 72) << "600 pixels at 600 dpi";
    EXPECT_EQ(images[1].page, 1) << "the page is a number from 1";
    EXPECT_FLOAT_EQ(images[1].rect.x1 - images[1].rect.x0, 144) << "600 pixels at 300 dpi";
    EXPECT_EQ(VelinDllImageDelete(session, 2, "stamp"), 0);
    EXPECT_EQ(VelinDllImageList(session, nullptr), 1);

    unsigned char *png = nullptr;
    int length = 0;
    // Renders the text into a new PNG buffer that the test releases with std::free.
    EXPECT_EQ(VelinDllText2Image(session, "Seal", 20, 0x0000FF, 0, 24, 100, 40, 72, &png, &length), 0);
    ASSERT_NE(png, nullptr);
    // The PNG signature has "PNG" in bytes 1 to 3, after its first byte.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(png) + 1, 3), "PNG");
    std::free(png);

    // White made transparent.
    size_t white_length = 0;
    // Encodes a 2 by 1 picture from the first white pixels of `pixels`. Its length comes back in
    // `white_length`.
    unsigned char *white = encode_pixels_png(2, 1, 3, pixels.data(), 0, &white_length);
    ASSERT_NE(white, nullptr);
    const std::string keyed = dir.file("keyed.png");
    // Keys the colour 0xFFFFFF out of the PNG in memory and writes the result to `keyed`. The
    // check after it only confirms the size is kept.
    EXPECT_EQ(VelinDllGenAlphaPNG(white, static_cast<int>(white_length), 0xFFFFFF, keyed.c_str()), 0);
    std::free(white);
    EXPECT_EQ(png_size(keyed), (std::pair<int, int>{2, 1}));
}

TEST_F(ViewerExports, TextPagesCountFromOne)
{
    open(write_pdf(dir.file("text.pdf"),
                   to_bytes(hand_pages_pdf({HandPage{},
                                            HandPage{{0, 0, 595, 842}, 0, {"first line", "second"}, {}, ""}},
                                           Form::None))));
    // Text pages count from 1, so 2 is the second, text-bearing page. Blocks and lines inside it
    // count from 1 too.
    velinm_text_page *text = VelinDllTextPageCreate(session, 2, 72, 0);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(VelinDllGetTextBlockCount(session, text), 1);
    EXPECT_EQ(VelinDllGetTextBlockLineCount(session, text, 1), 2);
    // Block 0 is out of range and gives -1.
    EXPECT_EQ(VelinDllGetTextBlockLineCount(session, text, 0), -1);
    char line[64];
    velinm_rect rect{};
    // The answer is the length of the line copied into `line`, 6 for "second". `rect` gets its
    // box, starting about 20 points in.
    EXPECT_EQ(VelinDllGetTextBlockLine(session, text, 1, 2, &rect, line, sizeof line), 6);
    EXPECT_STREQ(line, "second");
    EXPECT_NEAR(rect.x0, 20, 0.5);
    EXPECT_EQ(VelinDllGetTextBlockLine(session, text, 1, 3, &rect, line, sizeof line), 0);
    EXPECT_EQ(VelinDllGetTextBlockLine(session, text, 1, 1, &rect, line, 0), -1);
    EXPECT_EQ(VelinDllTextPageRelease(session, text), 0);
    // Releasing a null text page gives -1.
    EXPECT_EQ(VelinDllTextPageRelease(session, nullptr), -1);
}

// The seal picture of every stored OFD signature: a red square.
std::string seal_picture_file;
// Counts the callback's calls. The test resets it before opening and expects one call for the one
// stored signature.
int seal_image_calls = 0;

// Stands in for the host's seal lookup. It ignores the signature bytes, reads the file named in
// `seal_picture_file`, and hands back a malloc'd copy with type 1 and its length.
int red_seal(struct fz_context *, const unsigned char *, int, int *seal_type, unsigned char **seal, int *seal_length)
{
    const std::string bytes = read_file(seal_picture_file);
    seal_image_calls++;
    *seal_type = 1;
    *seal = static_cast<unsigned char *>(std::malloc(bytes.size()));
    std::memcpy(*seal, bytes.data(), bytes.size());
    *seal_length = static_cast<int>(bytes.size());
    return 0;
}

TEST_F(ViewerExports, TheSealImageCallbackDrawsTheSignaturesReadAtOpen)
{
    const std::string path = dir.file("doc.ofd");
    OfdFixture::a4(1).write(path);
    open(path);
    sign(0, {20, 30, 60, 50}, "seal1");
    ASSERT_EQ(VelinDllSave(session, path.c_str()), 0);
    VelinDllClose(session);

    // The saved OFD is closed first, so that the callback set next is in place when the signature
    // is read at open.
    seal_picture_file = seal;
    seal_image_calls = 0;
    EXPECT_EQ(VelinDllSetOFDGetSignatureImage(session, red_seal), 0);
    VelinDllHandleSize(session, 0, 600u << 16 | 800u);
    VelinDllOpen(session, host.view(), path.c_str());
    VelinDllHandleZoomTo(session, 72);
    EXPECT_EQ(seal_image_calls, 1);

    sign_info info{};
    ASSERT_EQ(VelinDllSignList(session, &info), 1);
    // Converts the signature's box to window pixels. The centre must be the red seal, and 3 pixels
    // above and left of the box must stay white.
    const viewer_window_rect box = VelinDllGetSignRect(session, info);
    Canvas canvas(800, 600);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    EXPECT_EQ(canvas.pixel((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2),
              (std::array<unsigned char, 4>{0, 0, 200, 255}))
        << "the seal is drawn where its box is";
    EXPECT_EQ(canvas.pixel(box.x0 - 3, box.y0 - 3), (std::array<unsigned char, 4>{255, 255, 255, 255}));
}

TEST(ViewerExportsNullHandle, EveryExportRefusesANullHandle)
{
    viewer_session *none = nullptr;
    int width = 0, height = 0, length = 0;
    unsigned char digest[32], key[65] = {4};
    sign_info info{};
    verify_result result{};
    image_info image{};
    velinm_rect rect{};
    char buffer[8];
    unsigned char *png = nullptr;
    auto zero = [](velinm_rect r) { return r.x0 == 0 && r.y0 == 0 && r.x1 == 0 && r.y1 == 0; };
    // Pairs each export's name with a call on a null handle and the answer expected from it. The
    // expected answers differ: -1, 0, a zero rect or nullptr.
    const std::pair<const char *, std::function<bool()>> exports[] = {
        {"Init",
         [] {
             // Init with a null argument still makes a session. Exit then answers 0 and sets the
             // pointer to null.
             viewer_session *made = VelinDllInit(nullptr);
             return made && VelinDllExit(&made) == 0 && !made;
         }},
        {"Exit", [&] { return VelinDllExit(nullptr) == -1 && VelinDllExit(&none) == -1; }},
        {"Open", [] { return VelinDllOpen(nullptr, nullptr, "x.pdf") == 0; }},
        {"Close", [] { return VelinDllClose(nullptr) == 0; }},
        {"PageCount", [] { return VelinDllPageCount(nullptr) == -1; }},
        {"PageNo", [] { return VelinDllPageNo(nullptr) == -1; }},
        {"ToPage", [] { return VelinDllToPage(nullptr, 1) == 0; }},
        {"PageSize", [&] { return zero(VelinDllPageSize(nullptr, 1)); }},
        {"GetCurrentDPI", [] { return VelinDllGetCurrentDPI(nullptr) == 0; }},
        {"HandleZoomTo", [] { return VelinDllHandleZoomTo(nullptr, 120) == 0.0f; }},
        {"CanDoSign", [] { return VelinDllCanDoSign(nullptr) == 0; }},
        {"Save", [] { return VelinDllSave(nullptr, "x.pdf") == -1; }},
        {"SaveX", [] { return VelinDllSaveX(nullptr, "x.pdf", 0) == -1; }},
        {"Render", [] { return VelinDllRender(nullptr, nullptr, 0) == -1; }},
        {"RenderSize", [&] { return VelinDllRenderSize(nullptr, &width, &height) == -1; }},
        {"PostRender", [] { return VelinDllPostRender(nullptr) == 0; }},
        {"HandleKey", [] { return VelinDllHandleKey(nullptr, 'j') == -1; }},
        {"HandleMouse", [] { return VelinDllHandleMouse(nullptr, 1, 2, 1, 1) == -1; }},
        {"HandleMouseWheel", [] { return VelinDllHandleMouseWheel(nullptr, 4, 1) == -1; }},
        {"HandleTimer", [] { return VelinDllHandleTimer(nullptr, VIEWER_TIMER_ID) == -1; }},
        {"HandleSize", [] { return VelinDllHandleSize(nullptr, 0, 0) == -1; }},
        {"HandleSizing", [] { return VelinDllHandleSizing(nullptr, 0, nullptr) == 0; }},
        {"IgnoreSetCursor",
         [] {
             VelinDllIgnoreSetCursor(nullptr, 1);
             return true;
         }},
        {"PageToPNG", [] { return VelinDllPageToPNG(nullptr, "x.png") == -1; }},
        {"HandleSnap", [] { return VelinDllHandleSnap(nullptr, 0, 0, 1, 1, "x.png") == -1; }},
        {"CreateIcon", [] { return VelinDllCreateIcon(nullptr, "missing.png", 8, 8, 0, 0) == nullptr; }},
        {"CreateIconByDPI", [] { return VelinDllCreateIconByDPI(nullptr, "missing.png", 0, 96, 0, 0) == nullptr; }},
        {"SearchText", [] { return VelinDllSearchText(nullptr, "x") == -1; }},
        {"SearchNext", [] { return VelinDllSearchNext(nullptr, 1) == -1; }},
        {"SearchCancel", [] { return VelinDllSearchCancel(nullptr) == -1; }},
        {"IsSearching", [] { return VelinDllIsSearching(nullptr) == -1; }},
        {"GenSignBox", [&] { return zero(VelinDllGenSignBox(nullptr, 1, 2)); }},
        {"GenSignBoxFrom", [&] { return zero(VelinDllGenSignBoxFrom(nullptr, 1, 2, "x.png", 0)); }},
        {"GetSignRect",
         [&] {
             viewer_window_rect r = VelinDllGetSignRect(nullptr, info);
             return r.x0 == 0 && r.y0 == 0 && r.x1 == 0 && r.y1 == 0;
         }},
        {"GetRectXM", [&] { return zero(VelinDllGetRectXM(nullptr, 1, 0, 0, 1, 1, 72, 1)); }},
        {"SignHitTest", [&] { return VelinDllSignHitTest(nullptr, 1, 2, &info) == 0; }},
        {"SignIntersect", [&] { return VelinDllSignIntersect(nullptr, 1, 2, 3, 4, &info) == 0; }},
        {"SignDo", [] { return VelinDllSignDo(nullptr, kMethod, nullptr, "", 0, 0, 0, 1, 1, "x", "x.png") == -1; }},
        {"SignAcrossDo",
         [] { return VelinDllSignAcrossDo(nullptr, kMethod, nullptr, "", 0, 1, 0, 0, 1, 1, "x", "x.png") == -1; }},
        {"CanSignBoxDoAcross", [] { return VelinDllCanSignBoxDoAcross(nullptr, 1, 0, 0, 0, 1, 1) == -1; }},
        {"SignList", [&] { return VelinDllSignList(nullptr, &info) == -1; }},
        {"SignGet", [&] { return VelinDllSignGet(nullptr, "x", &info) == -1; }},
        {"SignVerify", [&] { return VelinDllSignVerify(nullptr, kMethod, nullptr, "x", &result) == -1; }},
        {"SignClear", [] { return VelinDllSignClear(nullptr, "x") == -1; }},
        {"GetSignatureData", [&] { return VelinDllGetSignatureData(nullptr, "x", buffer, &length, &result) == -1; }},
        {"GetHashData", [&] { return VelinDllGetHashData(nullptr, "x", key, 65, digest, &length, 1) == -1; }},
        {"GetCertFromSignature",
         [] { return VelinDllGetCertFromSignature(nullptr, kMethod, nullptr, 0, nullptr) == 0; }},
        {"GetSignatureContentStat", [] { return VelinDllGetSignatureContentStat(nullptr, "x") == -1; }},
        {"SetOFDGetSignatureImage", [] { return VelinDllSetOFDGetSignatureImage(nullptr, red_seal) == -1; }},
        {"GenAlphaPNG", [] { return VelinDllGenAlphaPNG(nullptr, 0, 0xFFFFFF, "x.png") == -1; }},
        {"ImageAdd", [] { return VelinDllImageAdd(nullptr, 1, 0, 0, "x", "x.png", 0) == -1; }},
        {"ImageDelete", [] { return VelinDllImageDelete(nullptr, 1, "x") == -1; }},
        {"ImageList", [&] { return VelinDllImageList(nullptr, &image) == -1; }},
        {"Text2Image", [&] { return VelinDllText2Image(nullptr, "x", 10, 0, 0, 12, 50, 20, 72, &png, &length) == -1; }},
        {"TextPageCreate", [] { return VelinDllTextPageCreate(nullptr, 1, 72, 0) == nullptr; }},
        {"TextPageRelease", [] { return VelinDllTextPageRelease(nullptr, nullptr) == -1; }},
        {"GetTextBlockCount", [] { return VelinDllGetTextBlockCount(nullptr, nullptr) == 0; }},
        {"GetTextBlockLineCount", [] { return VelinDllGetTextBlockLineCount(nullptr, nullptr, 1) == -1; }},
        {"GetTextBlockLine",
         [&] { return VelinDllGetTextBlockLine(nullptr, nullptr, 1, 1, &rect, buffer, sizeof buffer) == -1; }},
    };
    // Counting the entries keeps the table at 59, so an export left out or listed twice shows up
    // here.
    EXPECT_EQ(std::size(exports), 59u);
    for (const auto &[name, refuses] : exports)
        EXPECT_TRUE(refuses()) << "VelinDll" << name;
    // Text2Image on a null handle must not write through its output pointer, so `png` stays null.
    EXPECT_EQ(png, nullptr);
}

} // namespace
} // namespace qel::test
