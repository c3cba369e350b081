// What the PDF signature tests share: a document handle, the signed parts
// of a saved file read independently of the library, and PFX files.
#pragma once

#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <openssl/x509.h>

#include <string>
#include <vector>

namespace qel::test {

// One dllVelinM handle with a document opened from bytes or a file.
class Document {
public:
    explicit Document(const Bytes &pdf);
    explicit Document(const std::string &path);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    core_session *get() const { return session_; }
    int sign(FakeSigner &signer, const std::string &field, int page = 1, velinm_rect rect = {100, 100, 200, 200},
             const std::string &image = "");
    // Saves incrementally; the handle then holds the saved file.
    int save(const std::string &path) { return dllVelinMSave(session_, path.c_str()); }
    verify_result verify(FakeSigner &signer, const std::string &field, int *status = nullptr);
    std::vector<sign_info> list();

private:
    core_session *session_;
};

// The /ByteRange of the last signature dictionary in the file, as written.
std::vector<long long> last_byte_range(const Bytes &pdf);
// The bytes the ranges name, concatenated.
Bytes ranged_bytes(const Bytes &pdf, const std::vector<long long> &ranges);
// The hexadecimal string in the gap of a [0 a b c] range, decoded, without
// the zero padding after its DER element.
Bytes gap_signature(const Bytes &pdf, const std::vector<long long> &ranges);
Bytes to_bytes_of(const std::string &path);

// The offsets of the cross-reference sections from the file's last
// startxref along the /Prev chain, newest first; empty when one of them
// does not point at a section ("xref" keyword, classic files only).
std::vector<long long> xref_chain(const Bytes &pdf);

// pdfsig (poppler) reads the file's signatures without an error of its
// structure, the last covering the whole file (the SM2 seal values, which
// are no CMS, it cannot check).
bool pdfsig_accepts(const std::string &path);

// qpdf --check of a file, opened with the password: true when qpdf finds
// no error or warning.
bool qpdf_accepts(const std::string &path, const std::string &password = "");

// A self-signed RSA certificate with the given subject (one-line, "/CN=..")
// and a PFX file holding it and its key, or a certificate issued by a CA.
struct Credentials {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    ~Credentials();
};
struct CredentialsKind {
    bool ecdsa = false;         // a P-256 key rather than RSA
    bool time_stamping = false; // a time stamping authority's certificate
};
void make_credentials(Credentials &out, const std::string &common_name, const Credentials *issuer = nullptr,
                      CredentialsKind kind = {});
void write_pfx(const std::string &path, const Credentials &credentials, const std::string &password);

// A detached PKCS#7 signature (SHA-256) of the data, carrying the signer's certificate.
Bytes pkcs7_detached_signature(const Credentials &signer, const Bytes &data);
// An RFC 3161 time stamp token over the SHA-256 of the data, by the authority.
Bytes time_stamp_token(const Credentials &authority, const Bytes &data);

} // namespace qel::test
