/*
 * Test helpers that open a PDF in a dllVelinM session, sign it, verify it and list its signatures,
 * and that read a saved file's signed parts without the library: the last /ByteRange, the bytes it
 * covers, the DER value in its gap and the xref /Prev chain. They also run the external checkers
 * qpdf and pdfsig on a saved file. The OpenSSL helpers build test credentials, PFX files, detached
 * PKCS#7 signatures and RFC 3161 tokens. A test usually chains them: sign, save, read the file
 * back, take last_byte_range, then pass the ranges to ranged_bytes and gap_signature, and check
 * the result with OpenSSL.
 */
#include "pdf_test_support.h"

#include <openssl/ec.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qel::test {

// The session comes from dllVelinMInit and the document is opened from the buffer. The size is
// narrowed to int, so the buffer must fit in an int.
Document::Document(const Bytes &pdf) : session_(dllVelinMInit())
{
    dllVelinMOpenOn(session_, pdf.data(), static_cast<int>(pdf.size()));
}

Document::Document(const std::string &path) : session_(dllVelinMInit())
{
    dllVelinMOpen(session_, path.c_str());
}

// Closes the document before releasing the session. Copying is deleted, so each session is closed
// and released exactly once.
Document::~Document()
{
    dllVelinMClose(session_);
    dllVelinMExit(&session_);
}

// The signer's parameters are fetched fresh on each call and the method name is fixed. The
// library's return code is passed back unchanged.
int Document::sign(FakeSigner &signer, const std::string &field, int page, velinm_rect rect, const std::string &image)
{
    signer_params params = signer.params();
    return dllVelinMSignDo(session_, "SM2SM3-QEL", &params, nullptr, page, rect, field.c_str(), image.c_str());
}

// The result starts zeroed, so any field the library leaves alone reads as zero. The call's return
// code goes to status only when a pointer is given.
verify_result Document::verify(FakeSigner &signer, const std::string &field, int *status)
{
    signer_params params = signer.params();
    verify_result result{};
    int returned = dllVelinMSignVerify(session_, "SM2SM3-QEL", &params, field.c_str(), &result);
    if (status)
        *status = returned;
    return result;
}

// Calls the library twice: the first call, with a null buffer, returns the count, and the second
// fills the records. A zero or negative count gives an empty vector with no second call.
std::vector<sign_info> Document::list()
{
    int count = dllVelinMSignList(session_, nullptr);
    std::vector<sign_info> records(count > 0 ? count : 0);
    if (count > 0)
        dllVelinMSignList(session_, records.data());
    return records;
}

// rfind picks the last "/ByteRange[" in the file, which belongs to the newest signature. The
// numbers are read with strtoll up to the next ']'.
std::vector<long long> last_byte_range(const Bytes &pdf)
{
    static const std::string key = "/ByteRange[";
    std::string text(pdf.begin(), pdf.end());
    size_t at = text.rfind(key);
    if (at == std::string::npos)
        throw std::runtime_error("no /ByteRange");
    size_t end = text.find(']', at);
    std::vector<long long> values;
    const char *p = text.c_str() + at + key.size();
    const char *stop = text.c_str() + end;
    while (p < stop) {
        char *next = nullptr;
        values.push_back(std::strtoll(p, &next, 10));
        // strtoll consumed nothing, for example at a space before ']' or at a non-digit, so
        // parsing stops instead of looping on the same position.
        if (next == p)
            break;
        p = next;
    }
    return values;
}

// The ranges come in (start, length) pairs. For example, [0 100 300 50] copies bytes 0–99 and then
// 300–349, giving 150 bytes.
Bytes ranged_bytes(const Bytes &pdf, const std::vector<long long> &ranges)
{
    Bytes out;
    // A trailing unpaired value is ignored because the loop needs both i and i+1.
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
        out.insert(out.end(), pdf.begin() + ranges[i], pdf.begin() + ranges[i] + ranges[i + 1]);
    return out;
}

// In a [0 a b c] range the gap runs from byte a to byte b-1, and its first and last bytes are the
// '<' and '>' of the hex string.
Bytes gap_signature(const Bytes &pdf, const std::vector<long long> &ranges)
{
    // The +1 and -1 step over the '<' and the '>', so only hex digits are decoded.
    std::string hex(pdf.begin() + ranges[1] + 1, pdf.begin() + ranges[2] - 1);
    Bytes value = from_hex(hex);
    const unsigned char *p = value.data();
    // The outer DER element's length decides where the padding starts.
    size_t total = value[1] < 0x80 ? 2u + value[1] : 0;
    // Long form: for 30 82 05 A0, count is 2, the length is 0x05A0 = 1440, and adding 2 + 2 header
    // bytes gives 1444.
    if (value[1] >= 0x80) {
        size_t count = value[1] & 0x7f;
        for (size_t i = 0; i < count; ++i)
            total = total << 8 | p[2 + i];
        total += 2 + count;
    }
    // Cuts off the zero bytes that pad the gap past the DER element.
    value.resize(total);
    return value;
}

Bytes to_bytes_of(const std::string &path)
{
    std::string text = read_file(path);
    return Bytes(text.begin(), text.end());
}

// std::system returns 0 only when qpdf exits with success. All of its output is discarded, so only
// the exit status counts.
bool qpdf_accepts(const std::string &path, const std::string &password)
{
    std::string command = "qpdf --password='" + password + "' --check '" + path + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Follows the chain from the last startxref back through each section's /Prev. A bad offset, one
// outside the file or one not starting with "xref", empties the whole result rather than returning
// part of the chain.
std::vector<long long> xref_chain(const Bytes &pdf)
{
    const std::string text(pdf.begin(), pdf.end());
    std::vector<long long> chain;
    size_t at = text.rfind("startxref");
    if (at == std::string::npos)
        return chain;
    // The 9 skips the word "startxref" itself, so strtoll reads the number after it.
    long long offset = std::strtoll(text.c_str() + at + 9, nullptr, 10);
    // At most 1000 sections are followed. A /Prev loop would otherwise never end, and reaching the
    // cap gives an empty result.
    while (chain.size() < 1000) {
        if (offset <= 0 || static_cast<size_t>(offset) >= text.size() || text.compare(offset, 4, "xref") != 0)
            return {};
        chain.push_back(offset);
        size_t trailer = text.find("trailer", offset);
        size_t end = trailer == std::string::npos ? std::string::npos : text.find("startxref", trailer);
        size_t prev = trailer == std::string::npos ? std::string::npos : text.find("/Prev", trailer);
        // A /Prev counts only if it lies in this section's trailer, before the next startxref. A
        // /Prev found later belongs to another section, so the chain ends here.
        if (prev == std::string::npos || prev > end)
            return chain;
        // The 5 skips "/Prev" before reading its offset.
        offset = std::strtoll(text.c_str() + prev + 5, nullptr, 10);
    }
    return {};
}

// Accepts only if pdfsig exits with 0, a "Total document signed" line follows the last "Signature
// #" heading, and no "Illegal" or "Syntax Error" appears anywhere in the output.
bool pdfsig_accepts(const std::string &path)
{
    std::string command = "pdfsig '" + path + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string output;
    char buffer[4096];
    size_t n;
    // Reads the whole output before pclose, so the child process is not left blocked on a full
    // pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const size_t last = output.rfind("Signature #");
    return pclose(pipe) == 0 && last != std::string::npos &&
           output.find("Total document signed", last) != std::string::npos &&
           output.find("Illegal") == std::string::npos && output.find("Syntax Error") == std::string::npos;
}

// Both free calls accept null, so a Credentials that was only partly built by a throwing
// make_credentials can still be destroyed.
Credentials::~Credentials()
{
    X509_free(cert);
    EVP_PKEY_free(key);
}

// With no issuer the certificate is self-signed with serial 1. With an issuer it gets serial 2,
// the issuer's subject as its issuer name, and the issuer's signature. The key is P-256 when
// kind.ecdsa is set and RSA-2048 otherwise.
void make_credentials(Credentials &out, const std::string &subject, const Credentials *issuer, CredentialsKind kind)
{
    out.key = kind.ecdsa ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048);
    out.cert = X509_new();
    if (!out.key || !out.cert)
        throw std::runtime_error("credentials");
    // The version field counts from zero, so 2 gives an X.509 v3 certificate, which extensions
    // need.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), issuer ? 2 : 1);
    X509_gmtime_adj(X509_getm_notBefore(out.cert), 0);
    // The certificate is valid from now for 86400 seconds, one day.
    X509_gmtime_adj(X509_getm_notAfter(out.cert), 86400);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("CN"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(subject.c_str()), -1,
                               -1, 0);
    // OpenSSL copies the name here and again in the issuer call, so freeing it afterwards is fine,
    // even for a self-signed certificate.
    X509_set_subject_name(out.cert, name);
    X509_set_issuer_name(out.cert, issuer ? X509_get_subject_name(issuer->cert) : name);
    X509_NAME_free(name);
    if (kind.time_stamping) {
        // The extended key usage is marked critical and lists timeStamping only, which a time
        // stamping authority's signer certificate needs.
        X509_EXTENSION *usage = X509V3_EXT_conf_nid(nullptr, nullptr, NID_ext_key_usage, "critical,timeStamping");
        if (!usage || !X509_add_ext(out.cert, usage, -1))
            throw std::runtime_error("time stamping usage");
        X509_EXTENSION_free(usage);
    }
    // ECDSA certificates are signed with SHA-256 and RSA ones with SHA-1. The tests that read back
    // the certificate's algorithm rely on this pairing.
    if (!X509_sign(out.cert, issuer ? issuer->key : out.key, kind.ecdsa ? EVP_sha256() : EVP_sha1()))
        throw std::runtime_error("certificate signing");
}

void write_pfx(const std::string &path, const Credentials &credentials, const std::string &password)
{
    // Bundles only the key and its certificate under the friendly name "signer", with no CA chain.
    // The zero arguments let OpenSSL choose its defaults.
    PKCS12 *p12 = PKCS12_create(password.c_str(), "signer", credentials.key, credentials.cert, nullptr, 0, 0, 0, 0, 0);
    if (!p12)
        throw std::runtime_error("PKCS12_create");
    unsigned char *der = nullptr;
    // i2d_PKCS12 allocates der itself, which is why it is released with OPENSSL_free after the
    // write.
    int length = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    write_file(path, std::string(reinterpret_cast<char *>(der), length));
    OPENSSL_free(der);
}

} // namespace qel::test

namespace qel::test {

namespace {

// Copies the memory BIO's contents. The BIO keeps its own buffer and is freed by the caller.
Bytes bio_bytes(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return Bytes(data, data + length);
}

} // namespace

Bytes pkcs7_detached_signature(const Credentials &signer, const Bytes &data)
{
    BIO *in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    // PKCS7_PARTIAL leaves the structure open so that a signer with SHA-256 can be added before
    // PKCS7_final hashes the data.
    PKCS7 *p7 = PKCS7_sign(nullptr, nullptr, nullptr, in, PKCS7_DETACHED | PKCS7_BINARY | PKCS7_PARTIAL);
    BIO *out = BIO_new(BIO_s_mem());
    // The && chain stops at the first failure. The frees below run either way, and only then does
    // a failure throw.
    const bool made = p7 && PKCS7_sign_add_signer(p7, signer.cert, signer.key, EVP_sha256(), PKCS7_BINARY) &&
                      PKCS7_final(p7, in, PKCS7_DETACHED | PKCS7_BINARY) && i2d_PKCS7_bio(out, p7);
    Bytes der = made ? bio_bytes(out) : Bytes();
    BIO_free(out);
    PKCS7_free(p7);
    BIO_free(in);
    if (!made)
        throw std::runtime_error("PKCS#7 signature");
    return der;
}

Bytes time_stamp_token(const Credentials &authority, const Bytes &data)
{
    // The imprint is the SHA-256 of the data, 32 bytes, and the token's response context is told
    // to accept that digest.
    unsigned char digest[32];
    SHA256(data.data(), data.size(), digest);
    TS_REQ *request = TS_REQ_new();
    TS_MSG_IMPRINT *imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR *algorithm = X509_ALGOR_new();
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(imprint, algorithm);
    TS_MSG_IMPRINT_set_msg(imprint, digest, sizeof digest);
    TS_REQ_set_version(request, 1);
    TS_REQ_set_msg_imprint(request, imprint);
    // Asks for the authority's certificate to be included in the token.
    TS_REQ_set_cert_req(request, 1);
    BIO *request_der = BIO_new(BIO_s_mem());
    // TS_RESP_create_response reads the request as DER from a BIO, so the request is serialized
    // into memory first.
    i2d_TS_REQ_bio(request_der, request);

    TS_RESP_CTX *context = TS_RESP_CTX_new();
    ASN1_OBJECT *policy = OBJ_txt2obj("1.2.3.4.1", 1);
    TS_RESP *response = nullptr;
    BIO *token = BIO_new(BIO_s_mem());
    // The signer certificate needs the critical timeStamping usage that make_credentials adds for
    // kind.time_stamping. A rejected request yields a response with no token, so the
    // TS_RESP_get_token check turns that into a failure.
    const bool made = TS_RESP_CTX_set_signer_cert(context, authority.cert) &&
                      TS_RESP_CTX_set_signer_key(context, authority.key) &&
                      TS_RESP_CTX_set_def_policy(context, policy) && TS_RESP_CTX_add_md(context, EVP_sha256()) &&
                      TS_RESP_CTX_set_signer_digest(context, EVP_sha256()) &&
                      (response = TS_RESP_create_response(context, request_der)) != nullptr &&
                      TS_RESP_get_token(response) && i2d_PKCS7_bio(token, TS_RESP_get_token(response));
    Bytes der = made ? bio_bytes(token) : Bytes();
    BIO_free(token);
    TS_RESP_free(response);
    ASN1_OBJECT_free(policy);
    TS_RESP_CTX_free(context);
    BIO_free(request_der);
    // The set calls above keep their own copies of the algorithm and the imprint, so these locals
    // are freed separately.
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(imprint);
    TS_REQ_free(request);
    if (!made)
        throw std::runtime_error("time stamp token");
    return der;
}

} // namespace qel::test
