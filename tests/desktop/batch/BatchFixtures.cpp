/*
 * Builds and checks the PDF files of the batch tests. Plain and hybrid-reference PDFs are made as
 * bytes, and SignWithCore signs a file through the document core with blocks from SoftKeySeals.
 * Two checks then read the signatures back. VerifiedSignatures uses the core's own verification.
 * SignaturesOpenSslAccepts cuts each /ByteRange out of the raw bytes and takes the stored DER
 * apart with OpenSSL alone. The anonymous helpers serve these steps: LastMatch reads trailer
 * values for HybridPdf, and Elements, Content and LeadingElement split the signature DER.
 */
#include "BatchFixtures.h"

#include "coreface/CoreDocument.h"
#include "desktop/logic/batch/JsonFile.h"
#include "tests/seal/kit/KeyKit.h"
#include "seal/der/der_header.h"
#include "core/include/dllVelinM.h"

#include <openssl/asn1.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <stdexcept>

namespace qel::desktop::test {

namespace {

// Keeps the first capture of the last match, since an updated PDF has several trailers and only
// the newest counts; no match, or an empty capture, throws.
std::string LastMatch(const std::string &text, const std::regex &pattern)
{
    std::string found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found = (*it)[1];
    if (found.empty())
        throw std::runtime_error("the fixture PDF has no trailer to extend");
    return found;
}

struct SequenceFree {
    void operator()(ASN1_SEQUENCE_ANY *items) const { sk_ASN1_TYPE_pop_free(items, ASN1_TYPE_free); }
};
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree>;

Sequence Elements(const Bytes &der)
{
    // The pointer advances in this local copy, so der stays as it is; input that does not parse
    // gives a null Sequence.
    const unsigned char *at = der.data();
    return Sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &at, static_cast<long>(der.size())));
}

Bytes Content(const ASN1_STRING *value)
{
    return Bytes(value->data, value->data + value->length);
}

// The DER element at the start of bytes (the hexadecimal string of a
// signature is padded with zeros after it).
Bytes LeadingElement(const Bytes &bytes)
{
    // A header that cannot be read gives an empty buffer, which Elements then fails to parse, so
    // OpenSslAccepts returns false.
    der_header header;
    if (!der_read_header(bytes.data(), bytes.size(), &header, nullptr))
        return {};
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(header.total_length));
}

bool OpenSslAccepts(const Bytes &signature, const Bytes &signed_bytes, const qel::test::Sm2Key &signer)
{
    // The signature needs at least four elements: element 0 is the signed structure, and element 3
    // is the bit string with the SM2 value.
    const Sequence outer = Elements(signature);
    if (!outer || sk_ASN1_TYPE_num(outer.get()) < 4)
        return false;
    const ASN1_TYPE *tbs = sk_ASN1_TYPE_value(outer.get(), 0);
    const ASN1_TYPE *value = sk_ASN1_TYPE_value(outer.get(), 3);
    if (tbs->type != V_ASN1_SEQUENCE || value->type != V_ASN1_BIT_STRING)
        return false;
    const Bytes tbs_der = Content(tbs->value.sequence);
    // Inside the signed structure, element 3 must be a bit string, and it holds the stored digest.
    const Sequence fields = Elements(tbs_der);
    if (!fields || sk_ASN1_TYPE_num(fields.get()) < 4 || sk_ASN1_TYPE_value(fields.get(), 3)->type != V_ASN1_BIT_STRING)
        return false;
    const Bytes digest = Content(sk_ASN1_TYPE_value(fields.get(), 3)->value.bit_string);
    // OpenSSL computes Z for the identifier itself: a signature it makes
    // over the signed bytes verifies as one over the stored digest only
    // when that digest is SM3 with Z of them.
    return signer.verify_digest(digest, signer.sign_message(signed_bytes)) &&
           signer.verify_message(tbs_der, kit::MinimalSignatureDer(Content(value->value.bit_string)));
}

} // namespace

BatchFolderTest::BatchFolderTest()
{
    // A QEL_SETTINGS_FILE set from outside is kept; otherwise the libraries store into the test's
    // own folder.
    if (!std::getenv("QEL_SETTINGS_FILE"))
        environment.set("QEL_SETTINGS_FILE", dir.file("settings.ini"));
    std::filesystem::create_directory(input);
    std::filesystem::create_directory(output);
}

std::filesystem::path BatchFolderTest::WriteTemplate(const std::vector<TemplateSeal> &seals)
{
    const std::filesystem::path path = dir.path() / "batch.template";
    // EXPECT marks the test failed but still returns the path, so the test goes on with whatever
    // was written.
    EXPECT_TRUE(WriteJsonFile(*TemplateJson({seals, {}}), path));
    return path;
}

void WriteBytes(const std::filesystem::path &path, const Bytes &bytes)
{
    qel::test::write_file(path.string(), std::string(bytes.begin(), bytes.end()));
}

Bytes ReadBytes(const std::filesystem::path &path)
{
    const std::string text = qel::test::read_file(path.string());
    return Bytes(text.begin(), text.end());
}

Bytes PlainPdf(int pages)
{
    qel::test::PdfPage page;
    page.width = 595;
    page.height = 842;
    return qel::test::make_pdf(std::vector<qel::test::PdfPage>(static_cast<size_t>(pages), page));
}

Bytes HybridPdf(const Bytes &pdf, bool xref_stream_key_first)
{
    std::string text(pdf.begin(), pdf.end());
    // All three come from the newest trailer: previous is where the current cross-reference
    // starts, size is the first unused object number, and root is the catalog reference as "n g
    // R".
    const std::string previous = LastMatch(text, std::regex(R"(startxref\s+(\d+))"));
    const int size = std::stoi(LastMatch(text, std::regex(R"(/Size\s+(\d+))")));
    const std::string root = LastMatch(text, std::regex(R"(/Root\s+(\d+\s+\d+\s+R))"));

    // The new cross-reference stream object starts where the file ends now, so this offset goes
    // into its own entry and into /XRefStm.
    const size_t stream_at = text.size();
    // One 7-byte entry matching /W[1 4 2]: type 1 (in use), a 4-byte big-endian offset and two
    // zero bytes of generation; stream_at 0x12A3B gives 01 00 01 2A 3B 00 00.
    std::string entry = {'\x01', 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        entry[1 + static_cast<size_t>(k)] = static_cast<char>(stream_at >> (8 * (3 - k)));
    // The stream takes object number size: /Size 7 makes it "7 0 obj" with /Size 8 and /Index[7
    // 1].
    const std::string number = std::to_string(size);
    text += number + " 0 obj\n<</Type/XRef/Size " + std::to_string(size + 1) + "/W[1 4 2]/Index[" + number +
            " 1]/Root " + root + "/Length 7>>\nstream\n" + entry + "\nendstream\nendobj\n";
    const size_t table_at = text.size();
    char line[32];
    // A classic table entry is 20 bytes: a ten-digit offset, a five-digit generation, the type, a
    // space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", stream_at);
    const std::string prev = "/Prev " + previous, stm = "/XRefStm " + std::to_string(stream_at);
    // The table lists free object 0 and the stream object. Its trailer chains to the old
    // cross-reference by /Prev and to the stream by /XRefStm, in the order the flag picks, and
    // startxref points at this table.
    text += "xref\n0 1\n0000000000 65535 f \n" + number + " 1\n" + line + "trailer\n<</Size " +
            std::to_string(size + 1) + "/Root " + root + (xref_stream_key_first ? stm + prev : prev + stm) +
            ">>\nstartxref\n" + std::to_string(table_at) + "\n%%EOF\n";
    return Bytes(text.begin(), text.end());
}

int RunToEnd(BatchRun &run)
{
    int ticks = 0;
    // The 1000-tick cap keeps a run that never ends from hanging the test; a result of 1000 may
    // mean it was still running.
    while (run.Running() && ticks < 1000) {
        run.Tick();
        ++ticks;
    }
    return ticks;
}

void SignWithCore(SoftKeySeals &seals, const std::filesystem::path &in, const std::filesystem::path &out,
                  const std::vector<PlacedSeal> &placed)
{
    qel::coreface::CoreDocument session;
    ASSERT_GE(session.open(in), 1) << in;
    // The blocks stay in this vector until the function returns, so each block's params outlive
    // the sign calls and the save.
    std::vector<std::unique_ptr<BatchBlock>> blocks;
    for (const PlacedSeal &seal : placed) {
        blocks.push_back(seals.SigningBlock());
        // Field names count up from Seal1 in the order of placed.
        const std::string field = "Seal" + std::to_string(blocks.size());
        // A pageTo above page signs across pages page to pageTo; otherwise a single seal goes on
        // page.
        const int result =
            seal.pageTo > seal.page
                ? dllVelinMSignAcrossDo(session.get(), "SM2SM3-QEL", &blocks.back()->Params(), nullptr, seal.page,
                                        seal.pageTo, seal.rect, field.c_str(), seals.Picture().c_str())
                : dllVelinMSignDo(session.get(), "SM2SM3-QEL", &blocks.back()->Params(), nullptr, seal.page, seal.rect,
                                  field.c_str(), seals.Picture().c_str());
        // ASSERT returns from this void function at the first failed seal, so nothing is saved.
        ASSERT_EQ(result, 0) << field;
    }
    ASSERT_EQ(dllVelinMSave(session.get(), out.c_str()), 1);
}

std::vector<sign_info> VerifiedSignatures(SoftKeySeals &seals, const std::filesystem::path &pdf)
{
    qel::coreface::CoreDocument session;
    session.open(pdf);
    // The first call, with null, only counts; the second fills a list of that size. Fewer than one
    // signature gives an empty list.
    const int count = dllVelinMSignList(session.get(), nullptr);
    if (count < 1)
        return {};
    std::vector<sign_info> list(static_cast<size_t>(count));
    dllVelinMSignList(session.get(), list.data());
    // A single verification block serves every listed signature.
    const auto block = seals.Verification();
    for (sign_info &info : list) {
        const int status = dllVelinMSignVerify(session.get(), "SM2SM3-QEL", &block->Params(), info.name, &info.verify);
        EXPECT_EQ(status, 0) << info.name;
        EXPECT_EQ(info.verify.digest_result, 0) << info.name;
        EXPECT_EQ(info.verify.cert_result, 0) << info.name;
    }
    return list;
}

size_t SignaturesOpenSslAccepts(const Bytes &pdf, const qel::test::Sm2Key &signer)
{
    const std::string text(pdf.begin(), pdf.end());
    const std::regex ranges(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
    size_t accepted = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), ranges); it != std::sregex_iterator(); ++it) {
        const size_t a = std::stoul((*it)[1]), b = std::stoul((*it)[2]), c = std::stoul((*it)[3]),
                     d = std::stoul((*it)[4]);
        // Only two-part ranges are taken. The first part runs from 0 to b, and the gap from b to c
        // must open with '<' and close with '>'. The second part must end within the file. Other
        // ranges are skipped and not counted.
        if (a != 0 || b + 2 > c || c + d > pdf.size() || pdf[b] != '<' || pdf[c - 1] != '>')
            continue;
        Bytes signed_bytes(pdf.begin(), pdf.begin() + static_cast<long>(b));
        signed_bytes.insert(signed_bytes.end(), pdf.begin() + static_cast<long>(c),
                            pdf.begin() + static_cast<long>(c + d));
        // The hex digits lie between the brackets: b 1000 and c 9002 take 8000 digits starting at
        // 1001.
        const Bytes stored = qel::test::from_hex(text.substr(b + 1, c - b - 2));
        // LeadingElement drops the zero padding after the DER. Only the signatures OpenSSL accepts
        // are counted.
        if (OpenSslAccepts(LeadingElement(stored), signed_bytes, signer))
            ++accepted;
    }
    return accepted;
}

} // namespace qel::desktop::test
