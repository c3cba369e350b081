// A signer_params whose seven callbacks answer from an OpenSSL SM2 key. It
// logs every call and can be told to fail a slot (answer nothing) or to
// leave it null. Signatures are DER SM2 values over the given digest, or
// seal signatures carrying the key's certificate as a USB key's seal makes
// them (which a verifier can check without the key); a digest signed again
// gets the same value, so equal saves give equal files.
#pragma once

#include "core/include/signer_params.h"
#include "sm2_key.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qel::test {

class FakeSigner {
public:
    enum Slot {
        CheckCertificate = 1,
        SignDigest,
        VerifyDigest,
        KeyFromSignature,
        SubjectFromSignature,
        SignerKey,
        SignerSubject,
    };

    enum class Form { RawValue, SealSignature };

    explicit FakeSigner(std::string subject = "cn=Test Signer,o=Test Org,c=CN", Form form = Form::RawValue);
    explicit FakeSigner(Form form, std::string subject = "cn=Test Signer,o=Test Org,c=CN")
        : FakeSigner(std::move(subject), form)
    {
    }

    // A fresh block: user data, serial "FAKE0001", PIN "123456", usage "All_File".
    signer_params params();

    void fail(Slot slot) { failing_.insert(slot); }
    void recover(Slot slot) { failing_.erase(slot); }
    void remove(Slot slot) { removed_.insert(slot); }

    const Sm2Key &key() const { return key_; }
    // Whether the signature is this signer's over the data (SM3 with the Z value of its key).
    bool made(const Bytes &data, const Bytes &signature) const;
    const std::vector<std::string> &calls() const { return calls_; }
    const Bytes &last_digest() const { return last_digest_; }
    const std::string &last_text() const { return last_text_; }

    // The length the dry run of slot 2 reports; a real signature is never longer.
    static constexpr int kReportedSignatureLength = 80;
    static constexpr int kReportedSealSignatureLength = 1024;

private:
    bool failing(Slot slot) const { return failing_.count(slot) != 0; }
    static FakeSigner &self(void *user_data) { return *static_cast<FakeSigner *>(user_data); }

    static int check_certificate(void *, const unsigned char *, int);
    static int sign_digest(void *, const char *, const char *, const unsigned char *, int, const char *,
                           unsigned char **, int *);
    static int verify_digest(void *, const char *, const unsigned char *, int, const unsigned char *, int);
    static int key_from_signature(void *, const unsigned char *, int, unsigned char **, int *);
    static int subject_from_signature(void *, const unsigned char *, int, char **, int *);
    static int signer_key(void *, const char *, unsigned char **, int *);
    static int signer_subject(void *, const char *, char **, int *);

    int give_key(unsigned char **key, int *length) const;

    Sm2Key key_;
    std::string subject_;
    Form form_;
    Bytes certificate_; // the seal signatures' signer certificate
    std::set<Slot> failing_;
    std::set<Slot> removed_;
    std::vector<std::string> calls_;
    std::map<std::string, Bytes> signatures_; // by the digest's bytes
    Bytes last_digest_;
    std::string last_text_;
};

} // namespace qel::test
