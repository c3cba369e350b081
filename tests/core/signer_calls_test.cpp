/*
 * Tests the signer_calls wrappers around the slots of a signer_params. A zeroed params, whose
 * slots are all null, and a FakeSigner told to fail every slot must both give only failure
 * answers: 0, -1 or null. A working FakeSigner must sign, verify, hand back its key and subject,
 * and make exactly the slot calls listed. Two scripted slots read the global script, not their
 * context pointer, so each test sets script before calling; they check how key lengths and
 * reported subject lengths are judged.
 */
#include "tests/support/fake_signer.h"
#include "core/document/signer_calls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace qel::test;

namespace {

// What the scripted slots of a test hand back.
struct Script {
    // Scripts and the key length they report.
    int key_length = 65;
    std::string text;
    int text_length = 0;
};
Script script;

// At least one byte is allocated, so the 0x04 lead byte can be written even when the scripted
// length is 0. The length reported is the scripted one, not the allocation.
int scripted_key(void *, const char *, unsigned char **key, int *length)
{
    *key = static_cast<unsigned char *>(std::calloc(1, script.key_length > 0 ? script.key_length : 1));
    (*key)[0] = 0x04;
    *length = script.key_length;
    return 1;
}

// The text is copied with its NUL, but the length reported is script.text_length, which may be
// shorter, longer, zero or negative.
int scripted_subject(void *, const char *, char **text, int *length)
{
    *text = static_cast<char *>(std::malloc(script.text.size() + 1));
    std::memcpy(*text, script.text.c_str(), script.text.size() + 1);
    *length = script.text_length;
    return 1;
}

} // namespace

TEST(SignerCalls, NullSlotsCountAsFailures)
{
    // Value-initialising leaves every slot pointer null.
    signer_params params{};
    unsigned char key[65];
    unsigned char digest[32] = {};
    int length = 0;

    EXPECT_EQ(signer_certificate_ok(&params, digest, 32), 0);
    EXPECT_EQ(signer_signature_length(&params), -1);
    EXPECT_EQ(signer_sign(&params, digest, "All_File", &length), nullptr);
    EXPECT_EQ(signer_verify(&params, digest, digest, 32), 0);
    EXPECT_EQ(signer_key_from_signature(&params, digest, 32, key), 0);
    EXPECT_EQ(signer_public_key(&params, key), 0);
    EXPECT_EQ(signer_subject_from_signature(&params, digest, 32), nullptr);
    EXPECT_EQ(signer_subject(&params), nullptr);
    // A null params also answers 0.
    EXPECT_EQ(signer_public_key(nullptr, key), 0);
}

TEST(SignerCalls, FailingSlotsAnswerNothing)
{
    FakeSigner signer;
    for (auto slot :
         {FakeSigner::CheckCertificate, FakeSigner::SignDigest, FakeSigner::VerifyDigest, FakeSigner::KeyFromSignature,
          FakeSigner::SubjectFromSignature, FakeSigner::SignerKey, FakeSigner::SignerSubject})
        signer.fail(slot);
    signer_params params = signer.params();
    unsigned char key[65];
    unsigned char digest[32] = {};
    int length = 0;

    EXPECT_EQ(signer_certificate_ok(&params, digest, 32), 0);
    EXPECT_EQ(signer_signature_length(&params), -1);
    EXPECT_EQ(signer_sign(&params, digest, "All_File", &length), nullptr);
    // A failed sign leaves the length at 0.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(signer_verify(&params, digest, digest, 32), 0);
    EXPECT_EQ(signer_key_from_signature(&params, digest, 32, key), 0);
    EXPECT_EQ(signer_public_key(&params, key), 0);
    EXPECT_EQ(signer_subject_from_signature(&params, digest, 32), nullptr);
    EXPECT_EQ(signer_subject(&params), nullptr);
}

TEST(SignerCalls, SignAndVerifyRoundTripThroughTheSlots)
{
    FakeSigner signer;
    signer_params params = signer.params();
    Bytes digest = openssl_sm3(to_bytes("document"));
    unsigned char key[65];

    EXPECT_EQ(signer_signature_length(&params), FakeSigner::kReportedSignatureLength);
    int length = 0;
    unsigned char *signature = signer_sign(&params, digest.data(), "Doc_0/Signs/Sign_0/Signature.xml", &length);
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signer.last_text(), "Doc_0/Signs/Sign_0/Signature.xml");
    EXPECT_EQ(signer_verify(&params, digest.data(), signature, length), 1);
    // Flipping one bit of the digest must make the same signature fail.
    digest[0] ^= 1;
    EXPECT_EQ(signer_verify(&params, digest.data(), signature, length), 0);
    std::free(signature);

    ASSERT_EQ(signer_public_key(&params, key), 1);
    auto expected = signer.key().public_key();
    EXPECT_EQ(0, std::memcmp(key, expected.data(), 65));

    char *subject = signer_subject_from_signature(&params, digest.data(), 32);
    ASSERT_NE(subject, nullptr);
    EXPECT_STREQ(subject, "cn=Test Signer,o=Test Org,c=CN");
    std::free(subject);

    // The length query shows up as a dry sign_digest call. After that, each wrapper makes one slot
    // call, in order.
    EXPECT_EQ(signer.calls(), (std::vector<std::string>{"sign_digest:dry", "sign_digest", "verify_digest",
                                                        "verify_digest", "signer_key", "subject_from_signature"}));
}

TEST(SignerCalls, KeysShorterThan65BytesAreRefused)
{
    signer_params params{};
    params.signer_key = scripted_key;
    unsigned char key[65];
    // 0 and 64 bytes are refused; 65 and 132 are accepted, so 65 is the least length taken and
    // longer keys pass.
    for (auto [length, expected] : {std::pair{0, 0}, {64, 0}, {65, 1}, {132, 1}}) {
        script.key_length = length;
        EXPECT_EQ(signer_public_key(&params, key), expected) << length << " bytes";
    }
}

// Adapts the signature-based subject slot to the same scripted text.
int scripted_subject_from_signature(void *, const unsigned char *, int, char **text, int *length)
{
    return scripted_subject(nullptr, nullptr, text, length);
}

// Slot 7's text ends in a NUL by contract, so a length of 0 still gives
// it; slot 5's needs none, so its length alone counts.
TEST(SignerCalls, SubjectTextsAreTerminatedAndBounded)
{
    // Only the two subject slots are set.
    signer_params params{};
    params.signer_subject = scripted_subject;
    params.subject_from_signature = scripted_subject_from_signature;
    const unsigned char signature[1] = {0x30};
    struct Case {
        std::string text;
        int reported;
        const char *signer;         // slot 7; null: no subject
        const char *from_signature; // slot 5
    } cases[] = {
        {"cn=A,o=B", 9, "cn=A,o=B", "cn=A,o=B"},    {"cn=A,o=B", 4, "cn=A", "cn=A"},
        {"cn=A,o=B", 1000, "cn=A,o=B", "cn=A,o=B"}, {"cn=A,o=B", 0, "cn=A,o=B", nullptr},
        {"cn=A,o=B", -1, "cn=A,o=B", nullptr},      {"", 0, "", nullptr},
    };
    // Frees each subject and turns null into "(none)".
    auto text_of = [](char *subject) {
        std::string text = subject ? subject : "(none)";
        std::free(subject);
        return text;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + " reported as " + std::to_string(c.reported));
        script.text = c.text;
        script.text_length = c.reported;
        EXPECT_EQ(text_of(signer_subject(&params)), c.signer ? c.signer : "(none)");
        EXPECT_EQ(text_of(signer_subject_from_signature(&params, signature, 1)),
                  c.from_signature ? c.from_signature : "(none)");
    }
    // With 9000 characters, both a length of 9001 and a length of 0 give the first 8191
    // characters.
    script.text = std::string(9000, 'x');
    for (int reported : {9001, 0}) {
        script.text_length = reported;
        EXPECT_EQ(text_of(signer_subject(&params)), std::string(8191, 'x')) << reported;
    }
}
