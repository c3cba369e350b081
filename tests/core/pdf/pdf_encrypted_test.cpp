// Encrypted PDFs: a signature is written with the document's key, so that
// qpdf given the password reads the field and our verify and OpenSSL agree,
// or refused when the document was opened without its password; the saved
// file is read with that key; a save whose file would not read as the
// document did fails and leaves the target as it was.
#include "core/document/core_document.h"
#include "password_call.h"
#include "pdf_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace qel::test {
namespace {

Bytes encrypted_pdf(PdfCipher cipher, const std::string &user_password)
{
    return encrypt_pdf(make_pdf(1), cipher, user_password, "owner");
}

// The fully qualified field names qpdf reads with the password.
std::vector<std::string> qpdf_field_names(const std::string &path, const std::string &password)
{
    std::string command = "qpdf --password='" + password + "' --json --json-key=acroform '" + path + "'";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::vector<std::string> names;
    char line[4096];
    const std::string key = "\"fullname\": \"";
    while (pipe && fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        size_t at = text.find(key);
        if (at != std::string::npos)
            names.push_back(text.substr(at + key.size(), text.rfind('"') - at - key.size()));
    }
    return names;
}

// A document state on a context of its own, as the viewer keeps one, so
// that a password can be given after the open.
class CoreDocument {
public:
    explicit CoreDocument(const std::string &path) : ctx_(core_new_context())
    {
        core_document_init(&doc_, ctx_);
        core_document_open(&doc_, path.c_str(), nullptr);
    }
    ~CoreDocument()
    {
        core_document_close(&doc_);
        core_drop_context(ctx_);
    }
    CoreDocument(const CoreDocument &) = delete;
    CoreDocument &operator=(const CoreDocument &) = delete;

    bool authenticate(const std::string &password)
    {
        return call_authenticate_password(ctx_, doc_.doc, password.c_str());
    }
    int sign(FakeSigner &signer, const std::string &seal, const std::string &name = "Signature1")
    {
        signer_params params = signer.params();
        core_sign_request request{"SM2SM3-QEL", &params,      nullptr, 0,      fz_make_rect(100, 100, 200, 200),
                                  name.c_str(), seal.c_str(), nullptr, nullptr};
        return core_document_sign(&doc_, &request);
    }
    int save(const std::string &path) { return core_document_save(&doc_, path.c_str(), 1); }
    int signature_count() { return core_document_list_signatures(&doc_, nullptr); }
    std::vector<std::string> signature_names()
    {
        std::vector<sign_info> infos(std::max(signature_count(), 0));
        if (!infos.empty())
            core_document_list_signatures(&doc_, infos.data());
        std::vector<std::string> names;
        for (const sign_info &info : infos)
            names.emplace_back(info.name);
        return names;
    }
    verify_result verify(FakeSigner &signer, const std::string &name, int *status)
    {
        signer_params params = signer.params();
        verify_result out{};
        *status = core_document_verify_signature(&doc_, "SM2SM3-QEL", &params, name.c_str(), &out);
        return out;
    }

private:
    fz_context *ctx_;
    core_document doc_;
};

// The saved file as qpdf reads it with the password, the last signature
// as OpenSSL reads it, and every signature as our verify reads it on the
// handle, which holds the saved file.
void expect_signed(CoreDocument &doc, FakeSigner &signer, const std::string &path, const std::string &password,
                   const std::vector<std::string> &names)
{
    EXPECT_TRUE(qpdf_accepts(path, password)) << "the seals' appearances decrypt and decode";
    EXPECT_EQ(qpdf_field_names(path, password), names);
    Bytes saved = to_bytes_of(path);
    std::vector<long long> ranges = last_byte_range(saved);
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_TRUE(signer.made(ranged_bytes(saved, ranges), gap_signature(saved, ranges)));
    EXPECT_EQ(doc.signature_names(), names) << "the handle reads the saved file with the document's key";
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        int status = -1;
        verify_result out = doc.verify(signer, name, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.digest_result, 0);
        EXPECT_EQ(out.changed, 0) << "later revisions only add signatures";
    }
}

struct SignCase {
    const char *what;
    PdfCipher cipher;
    const char *user_password;
    const char *given_password; // after the open, or null
    int signed_result;
};

// Every revision of the standard security handler, opened without a
// password that is not needed, with the user's or the owner's password, or
// without the password it needs. A signed document is saved, signed again
// on the saved file without a password being given again, and saved.
TEST(PdfEncrypted, SignaturesUseTheDocumentsKeyOrAreRefused)
{
    const SignCase cases[] = {
        {"RC4 40-bit, no user password", PdfCipher::Rc4_40, "", nullptr, 0},
        {"RC4 128-bit, no user password", PdfCipher::Rc4_128, "", nullptr, 0},
        {"AES 128-bit, no user password", PdfCipher::Aes128, "", nullptr, 0},
        {"AES 256-bit, no user password", PdfCipher::Aes256, "", nullptr, 0},
        {"RC4 40-bit, the user password given", PdfCipher::Rc4_40, "user", "user", 0},
        {"RC4 128-bit, the user password given", PdfCipher::Rc4_128, "user", "user", 0},
        {"AES 128-bit, the owner password given", PdfCipher::Aes128, "user", "owner", 0},
        {"AES 256-bit, the owner password given", PdfCipher::Aes256, "user", "owner", 0},
        {"RC4 128-bit opened without its password", PdfCipher::Rc4_128, "user", nullptr, -2},
        {"AES 256-bit opened without its password", PdfCipher::Aes256, "user", nullptr, -2},
    };
    for (const SignCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        FakeSigner signer(FakeSigner::Form::SealSignature);
        const std::string seal = dir.file("seal.png"), signed_path = dir.file("signed.pdf");
        const std::string password = c.given_password ? c.given_password : "";
        write_png(seal, 20, 20, {200, 0, 0});
        Bytes pdf = encrypted_pdf(c.cipher, c.user_password);
        write_file(dir.file("in.pdf"), std::string(pdf.begin(), pdf.end()));

        CoreDocument doc(dir.file("in.pdf"));
        if (c.given_password) {
            ASSERT_TRUE(doc.authenticate(password));
        }
        ASSERT_EQ(doc.sign(signer, seal), c.signed_result);
        if (c.signed_result != 0) {
            EXPECT_EQ(doc.signature_count(), -2) << "no form was made";
            continue;
        }
        ASSERT_EQ(doc.save(signed_path), 0);
        expect_signed(doc, signer, signed_path, password, {"Signature1"});

        ASSERT_EQ(doc.sign(signer, seal, "Signature2"), 0);
        ASSERT_EQ(doc.save(signed_path), 0);
        expect_signed(doc, signer, signed_path, password, {"Signature1", "Signature2"});
    }
}

// A second signature of one save is signed on the saved file, which opens
// without a password: it is signed with the document's key all the same.
TEST(PdfEncrypted, TwoSignaturesOfOneSaveOnAPasswordDocument)
{
    for (PdfCipher cipher : {PdfCipher::Rc4_128, PdfCipher::Aes256}) {
        SCOPED_TRACE(static_cast<int>(cipher));
        TempDir dir;
        FakeSigner signer(FakeSigner::Form::SealSignature);
        const std::string seal = dir.file("seal.png"), target = dir.file("signed.pdf");
        write_png(seal, 20, 20, {200, 0, 0});
        Bytes pdf = encrypted_pdf(cipher, "user");
        write_file(dir.file("in.pdf"), std::string(pdf.begin(), pdf.end()));

        CoreDocument doc(dir.file("in.pdf"));
        ASSERT_TRUE(doc.authenticate("user"));
        ASSERT_EQ(doc.sign(signer, seal, "First"), 0);
        ASSERT_EQ(doc.sign(signer, seal, "Second"), 0) << "waits for the save";
        ASSERT_EQ(doc.save(target), 0);
        expect_signed(doc, signer, target, "user", {"First", "Second"});
    }
}

// The encrypted PDF as other producers write it, its /Encrypt dictionary an
// object of its own, and with a startxref that points nowhere, so that
// MuPDF repairs it when it opens it.
// The position after the literal string that opens at start: its bytes
// (the key's random ones among them) may hold "<", ">" and escaped or
// balanced parentheses.
size_t literal_string_end(const std::string &text, size_t start)
{
    int depth = 0;
    for (size_t i = start; i < text.size(); i++) {
        if (text[i] == '\\')
            i++;
        else if (text[i] == '(')
            depth++;
        else if (text[i] == ')' && --depth == 0)
            return i + 1;
    }
    return text.size();
}

Bytes repaired_with_encrypt_object(const Bytes &encrypted)
{
    std::string text(encrypted.begin(), encrypted.end());
    size_t trailer = text.rfind("trailer");
    size_t key = text.find("/Encrypt<<", trailer);
    size_t start = key + std::strlen("/Encrypt"), end = start;
    for (int depth = 0; end < text.size();) {
        if (text.compare(end, 2, "<<") == 0)
            depth++, end += 2;
        else if (text.compare(end, 2, ">>") == 0) {
            end += 2;
            if (--depth == 0)
                break;
        } else if (text[end] == '<')
            end = text.find('>', end) + 1; // a hexadecimal string
        else if (text[end] == '(')
            end = literal_string_end(text, end);
        else
            end++;
    }
    std::string dictionary = text.substr(start, end - start);
    text.replace(key, end - key, "/Encrypt 99 0 R");
    text.insert(trailer, "99 0 obj\n" + dictionary + "\nendobj\n");
    return Bytes(text.begin(), text.end());
}

Bytes with_broken_startxref(const Bytes &pdf)
{
    std::string text(pdf.begin(), pdf.end());
    size_t number = text.rfind("startxref") + std::strlen("startxref\n");
    text.replace(number, text.find('\n', number) - number, "999999");
    return Bytes(text.begin(), text.end());
}

struct RepairedCase {
    const char *what;
    PdfCipher cipher;
    bool encrypt_object;
    bool saves;
};

// MuPDF 1.21 garbles an /Encrypt object of a repaired document when it
// rewrites the file: AES files then do not open, RC4 files open but no
// longer with their key.
TEST(PdfEncrypted, AFullSaveThatWouldNotReadAsTheDocumentFails)
{
    const RepairedCase cases[] = {
        {"AES 256-bit, /Encrypt an object", PdfCipher::Aes256, true, false},
        {"RC4 128-bit, /Encrypt an object", PdfCipher::Rc4_128, true, false},
        {"AES 256-bit, /Encrypt in the trailer", PdfCipher::Aes256, false, true},
    };
    for (const RepairedCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.file("target.pdf");
        Bytes pdf = encrypted_pdf(c.cipher, "");
        pdf = with_broken_startxref(c.encrypt_object ? repaired_with_encrypt_object(pdf) : pdf);
        write_file(dir.file("in.pdf"), std::string(pdf.begin(), pdf.end()));
        write_file(target, "previous contents");

        Document doc(dir.file("in.pdf"));
        ASSERT_EQ(dllVelinMPageCount(doc.get()), 1);
        ASSERT_EQ(dllVelinMCanDoSign(doc.get()), 0) << "repaired";
        EXPECT_EQ(dllVelinMSaveX(doc.get(), target.c_str(), 0), c.saves ? 1 : 0);

        EXPECT_EQ(dllVelinMPageCount(doc.get()), 1) << "a document stays open";
        if (c.saves) {
            EXPECT_TRUE(qpdf_accepts(target));
            EXPECT_EQ(dllVelinMCanDoSign(doc.get()), 1) << "the rewritten file is open";
            continue;
        }
        EXPECT_TRUE(read_file(target) == "previous contents");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                  2)
            << "no temporary file left";
    }
}

} // namespace
} // namespace qel::test
