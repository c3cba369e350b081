// AVO_DoX and AVO_DoFile over PDFs whose signatures the seal library made on
// the software key: files signed by the document core, small hand-written
// files that show one fault each, and broken byte ranges in buffers of
// exactly their size, so that AddressSanitizer sees any read past the input.
#include "clients/avouch/Avouch.h"
#include "tests/seal/HeapBytes.h"
#include "tests/seal/kit/KeyKit.h"
#include "seal/interface/Tessra2.h"
#include "core/include/dllVelinM.h"
#include "seal/interface/CallerIdentifier.h"
#include "tests/clients/support/ScopedTimeZone.h"
#include "tests/support/pdf_fixture.h"
#include "clients/signtoolutils/qelSignToolUtils.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using qel::kit::Bytes;

constexpr const char *kSerial = "K0001";
constexpr const char *kSealSn = "SN20240615001";    // 13 characters
constexpr const char *kUscc = "91370100MA3C5R2X4Y"; // 18 characters
constexpr const char *kSealName = "测试专用章";
constexpr const char *kNoTime = "0000-00-00 00:00:00";

// The seal library initialised on one software key whose certificate names
// a seal serial number and an organisation code; signs digests on the key.
class SoftKeySigner {
public:
    SoftKeySigner()
    {
        qel::kit::CertSpec spec;
        spec.subject = {{"C", "CN", qel::kit::tag::Printable}, {"O", kUscc}, {"CN", kSealSn}};
        const Bytes cert = world.sender.Issue(spec, world.signerKey);
        qel::kit::SealSpec seal = world.DefaultSealSpec();
        seal.name = kSealName;
        seal.certList = {cert};
        qel::kit::KeySetup setup;
        setup.serial = kSerial;
        setup.certificate = cert;
        setup.seal = world.Seal(seal);
        store.Provision(world, setup);
        if (InitTessraCtx(&SoftKeySigner::KeyEvent, qel::seal::DEFAULT_CALLER_ID, this) != 1 ||
            SetKeyPassword(qel::kit::kKeyPin, kSerial) != 1 || record.publicKeyLength != 65)
            throw std::runtime_error("the software key is not ready");
    }
    ~SoftKeySigner() { DeInitTessraCtx(); }

    Bytes Sign(const Bytes &digest) const
    {
        char *out = nullptr;
        int length = 0;
        if (GetSignatureFromHash(0, 0, nullptr, digest.data(), 32, "All_File", &out, &length, kSerial) != 1)
            throw std::runtime_error("the key did not sign");
        return Bytes(out, out + length);
    }

    // SM3 of message, after the Z value of the key when withZ.
    Bytes Digest(const std::string &message, bool withZ) const
    {
        sm3_ctx *ctx =
            withZ ? qelSM3HashInit(record.publicKey, 65, SM2_DEFAULT_IDENTIFIER) : qelSM3HashInit(nullptr, 0, nullptr);
        qelSM3HashUpdate(ctx, reinterpret_cast<const unsigned char *>(message.data()), message.size());
        Bytes digest(32);
        int length = 32;
        qelSM3HashFinal(ctx, digest.data(), &length);
        return digest;
    }

    // The core's signing callbacks answered from the key.
    signer_params Params()
    {
        signer_params params = {};
        params.user_data = this;
        std::snprintf(params.key_serial, sizeof params.key_serial, "%s", kSerial);
        std::snprintf(params.usage, sizeof params.usage, "All_File");
        params.sign_digest = [](void *user, const char *, const char *, const unsigned char *digest, int, const char *,
                                unsigned char **signature, int *length) {
            const auto &self = *static_cast<SoftKeySigner *>(user);
            const Bytes value = self.Sign(digest ? Bytes(digest, digest + 32) : Bytes(32, 0));
            // The dry run leaves room for the few bytes by which the DER
            // form of another signature may be longer.
            *length = static_cast<int>(value.size()) + (signature ? 0 : 8);
            if (signature) {
                *signature = static_cast<unsigned char *>(std::malloc(value.size()));
                std::memcpy(*signature, value.data(), value.size());
            }
            return 1;
        };
        params.signer_key = [](void *user, const char *, unsigned char **key, int *length) {
            const auto &self = *static_cast<SoftKeySigner *>(user);
            *key = static_cast<unsigned char *>(std::malloc(65));
            std::memcpy(*key, self.record.publicKey, 65);
            *length = 65;
            return 1;
        };
        params.signer_subject = [](void *user, const char *, char **subject, int *length) {
            const auto &self = *static_cast<SoftKeySigner *>(user);
            *length = static_cast<int>(std::strlen(self.record.subject) + 1);
            *subject = static_cast<char *>(std::malloc(static_cast<size_t>(*length)));
            std::memcpy(*subject, self.record.subject, static_cast<size_t>(*length));
            return 1;
        };
        return params;
    }

    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    CertInfo record = {};

private:
    static void KeyEvent(CertInfo *info, int event, void *user)
    {
        if (event == 1)
            static_cast<SoftKeySigner *>(user)->record = *info;
    }
};

// A PDF as the listing reads it: numbered objects, a fields array and
// signature dictionaries whose /ByteRange and /Contents are filled when
// they are signed, over every byte written up to then but their value.
class RawPdf {
public:
    RawPdf() : text_("%PDF-1.7\n") {}

    RawPdf &Object(int number, const std::string &body)
    {
        text_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        return *this;
    }
    RawPdf &Field(int number, int signature)
    {
        return Object(number, "<</FT/Sig/T(S" + std::to_string(number) + ")/V " + std::to_string(signature) + " 0 R>>");
    }
    RawPdf &Signature(int number, const std::string &time = "D:20240615120000+08'00'", size_t room = 4096)
    {
        std::string body = "<</Type/Sig/Filter/GM.PKLite/SubFilter/GM.sm2seal/M(" + time + ")/ByteRange[";
        const size_t ranges = text_.size() + std::to_string(number).size() + 7 + body.size();
        body += std::string(4 * 11 - 1, ' ') + "]/Contents<";
        slots_[number] = {ranges, ranges + 4 * 11 - 1 + 10, room};
        body += std::string(2 * room, '0') + ">>>";
        return Object(number, body);
    }
    RawPdf &Raw(const std::string &text)
    {
        text_ += text;
        return *this;
    }

    struct SignOptions {
        bool withZ = true;
        bool upperCase = false;
        std::function<Bytes(const Bytes &)> adjust; // changes the signature before it is stored
    };
    Bytes Sign(int number, const SoftKeySigner &signer, SignOptions options)
    {
        const Slot slot = slots_.at(number);
        const size_t b = slot.open, c = slot.open + 2 * slot.room + 2, d = text_.size() - c;
        char ranges[64];
        std::snprintf(ranges, sizeof ranges, "%-10d %-10zu %-10zu %-10zu", 0, b, c, d);
        text_.replace(slot.ranges, 4 * 11 - 1, ranges);
        const Bytes digest = signer.Digest(text_.substr(0, b) + text_.substr(c), options.withZ);
        Bytes value = signer.Sign(digest);
        if (options.adjust)
            value = options.adjust(value);
        static const char *const digits[] = {"0123456789abcdef", "0123456789ABCDEF"};
        std::string hex;
        for (const unsigned char byte : value) {
            hex += digits[options.upperCase][byte >> 4];
            hex += digits[options.upperCase][byte & 15];
        }
        text_.replace(slot.open + 1, hex.size(), hex);
        return value;
    }

    const std::string &Text() const { return text_; }

private:
    struct Slot {
        size_t ranges, open, room;
    };
    std::string text_;
    std::map<int, Slot> slots_;
};

struct Entry {
    std::string sealSN, sealName, uscc, signTime;
    int verify = -1;
};

struct Listing {
    int count = 0;
    std::string json;
    std::vector<Entry> entries;
};

Listing Parse(int count, const char *json)
{
    Listing listing{count, json, {}};
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(json), cJSON_Delete);
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "list")) {
        const auto text = [&](const char *key) {
            const cJSON *value = cJSON_GetObjectItemCaseSensitive(item, key);
            return cJSON_IsString(value) ? std::string(value->valuestring) : std::string("<missing>");
        };
        const cJSON *verify = cJSON_GetObjectItemCaseSensitive(item, "verify");
        listing.entries.push_back({text("sealSN"), text("sealName"), text("uscc"), text("signTime"),
                                   cJSON_IsNumber(verify) ? verify->valueint : -1});
    }
    return listing;
}

// AVO_DoX over a copy of the bytes of exactly their size.
Listing List(const std::string &pdf)
{
    const HeapBytes bytes(reinterpret_cast<const unsigned char *>(pdf.data()), pdf.size());
    std::vector<char> out(1 << 20, '\0');
    const int count = AVO_DoX(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()), out.data(),
                              static_cast<int>(out.size()));
    return Parse(count, out.data());
}

void ExpectSigned(const Entry &entry, const std::string &what)
{
    EXPECT_EQ(entry.verify, 1) << what;
    EXPECT_EQ(entry.sealSN, kSealSn) << what;
    EXPECT_EQ(entry.sealName, kSealName) << what;
    EXPECT_EQ(entry.uscc, kUscc) << what;
}

void ExpectEmpty(const Entry &entry, const std::string &what)
{
    EXPECT_EQ(entry.verify, 0) << what;
    EXPECT_EQ(entry.sealSN, "") << what;
    EXPECT_EQ(entry.sealName, "") << what;
    EXPECT_EQ(entry.uscc, "") << what;
    EXPECT_EQ(entry.signTime, kNoTime) << what;
}

class SignatureListing : public ::testing::Test {
protected:
    SoftKeySigner signer;
};

TEST_F(SignatureListing, CoreSignedFieldsAndATextFieldListInFieldOrder)
{
    qel::test::ScopedTimeZone zone("Asia/Shanghai");
    qel::test::PdfSpec spec;
    spec.fields = {{.name = "Name", .text = true}};
    qel::test::TempDir dir;
    const std::string path = dir.file("signed.pdf");
    {
        const qel::test::Bytes pdf = qel::test::make_pdf(spec);
        const std::unique_ptr<core_session, void (*)(core_session *)> session(dllVelinMInit(), [](core_session *s) {
            dllVelinMClose(s);
            dllVelinMExit(&s);
        });
        dllVelinMOpenOn(session.get(), pdf.data(), static_cast<int>(pdf.size()));
        ASSERT_EQ(dllVelinMPageCount(session.get()), 1);
        for (const char *field : {"Signature1", "Signature2"}) {
            signer_params params = signer.Params();
            ASSERT_EQ(dllVelinMSignDo(session.get(), "SM2SM3-QEL", &params, nullptr, 1, {100, 100, 200, 200}, field,
                                      ""),
                      0);
            ASSERT_EQ(dllVelinMSave(session.get(), path.c_str()), 1) << "each signature in a revision of its own";
        }
    }

    std::vector<char> out(1 << 16, '\0');
    const Listing listing = Parse(AVO_DoFile(path.c_str(), out.data(), static_cast<int>(out.size())), out.data());
    EXPECT_EQ(listing.count, 3);
    ASSERT_EQ(listing.entries.size(), 3u) << listing.json;
    ExpectEmpty(listing.entries[0], "text field");
    for (const size_t i : {1, 2}) {
        ExpectSigned(listing.entries[i], "signature " + std::to_string(i));
        // The core records UTC; the listing shows it at this machine's +8 hours.
        EXPECT_TRUE(std::regex_match(listing.entries[i].signTime,
                                     std::regex(R"(20\d\d-\d\d-\d\d \d\d:\d\d:\d\d\+0800)")))
            << listing.entries[i].signTime;
    }
}

TEST_F(SignatureListing, HandWrittenSignaturesVerifyOverTheirRanges)
{
    const struct {
        const char *name;
        bool withZ, upperCase;
    } cases[] = {
        {"digest after Z, first pass", true, false},
        {"plain digest, second pass", false, false},
        {"upper-case hexadecimal", true, true},
    };
    for (const auto &c : cases) {
        RawPdf pdf;
        pdf.Object(1, "<</Type/Catalog/AcroForm 2 0 R>>").Object(2, "<</Fields[3 0 R]>>").Field(3, 4).Signature(4);
        RawPdf::SignOptions options;
        options.withZ = c.withZ;
        options.upperCase = c.upperCase;
        pdf.Sign(4, signer, options);
        const Listing listing = List(pdf.Text());
        ASSERT_EQ(listing.entries.size(), 1u) << c.name;
        ExpectSigned(listing.entries[0], c.name);
        EXPECT_EQ(listing.entries[0].signTime, "2024-06-15 12:00:00+0800") << c.name;
    }
}

TEST_F(SignatureListing, ObjectNumbersMatchOnlyWhole)
{
    // Field 1 and signature 2 come first; objects 11 and 12 after them would
    // be taken for them if "1 0 obj" matched inside "11 0 obj".
    RawPdf pdf;
    pdf.Object(5, "<</Fields[1 0 R 11 0 R]>>").Field(1, 2).Signature(2);
    pdf.Object(11, "<</FT/Tx/T(Name)/V (12 0 R)>>").Object(12, "<</Type/Sig/ByteRange[0 1 2 3]/Contents<00>>>");
    pdf.Sign(2, signer, {});
    const Listing listing = List(pdf.Text());
    ASSERT_EQ(listing.entries.size(), 2u);
    ExpectSigned(listing.entries[0], "field 1");
    ExpectEmpty(listing.entries[1], "text field 11");
}

// The signature with a time stamp appended to its outer SEQUENCE; the stamp
// is not signed, and its last byte becomes the signature's.
Bytes WithTimeStamp(const Bytes &signature, const Bytes &stamp)
{
    const size_t header = 2 + (signature.at(1) & 0x80 ? signature[1] & 0x7F : 0);
    const Bytes content(signature.begin() + static_cast<long>(header), signature.end());
    return qel::kit::Tlv(qel::kit::tag::Sequence, qel::kit::Cat({content, qel::kit::Bits(stamp)}));
}

TEST_F(SignatureListing, SignatureEndingInZeroKeepsIt)
{
    RawPdf pdf;
    pdf.Object(1, "<</Fields[3 0 R]>>").Field(3, 4).Signature(4);
    RawPdf::SignOptions options;
    options.adjust = [](const Bytes &v) { return WithTimeStamp(v, {0x01, 0x00}); };
    const Bytes value = pdf.Sign(4, signer, options);
    ASSERT_EQ(value.back(), 0);
    const Listing listing = List(pdf.Text());
    ASSERT_EQ(listing.entries.size(), 1u);
    ExpectSigned(listing.entries[0], "signature ending in 0x00");
}

TEST_F(SignatureListing, ChangedBytesOrAnotherKeyDoNotVerify)
{
    RawPdf pdf;
    pdf.Object(1, "<</Fields[3 0 R]>>").Field(3, 4).Signature(4).Object(9, "<</Page (original)>>");
    pdf.Sign(4, signer, {});
    std::string changed = pdf.Text();
    changed.replace(changed.find("original"), 8, "forgery!");
    const Listing listing = List(changed);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].verify, 0);
    EXPECT_EQ(listing.entries[0].sealSN, kSealSn) << "the certificate is still read";

    // Under trust roots that do not know the signer's chain (the world
    // points the library at its own folder).
    pdf = RawPdf();
    pdf.Object(1, "<</Fields[3 0 R]>>").Field(3, 4).Signature(4);
    pdf.Sign(4, signer, {});
    qel::kit::SealWorld stranger;
    const Listing foreign = List(pdf.Text());
    ASSERT_EQ(foreign.entries.size(), 1u);
    EXPECT_EQ(foreign.entries[0].verify, 0);
    EXPECT_EQ(foreign.entries[0].sealSN, "");
    EXPECT_EQ(foreign.entries[0].sealName, "");
    EXPECT_EQ(foreign.entries[0].signTime, "2024-06-15 12:00:00+0800") << "the time is read all the same";
}

TEST_F(SignatureListing, BrokenRangesGiveEmptyEntriesWithoutReadingOutside)
{
    qel::test::ScopedTimeZone zone("Asia/Shanghai");
    // A file of 300 bytes with a hexadecimal string at 200..210.
    struct Case {
        const char *name;
        std::string ranges; // in the dictionary of object 3
        bool valid;
    } cases[] = {
        {"valid ranges around an unreadable signature", "/ByteRange[0 200 210 90]", true},
        {"second range past the end", "/ByteRange[0 200 210 91]", false},
        {"first range past the end", "/ByteRange[250 51 210 10]", false},
        {"reversed", "/ByteRange[0 210 200 100]", false},
        {"overlapping", "/ByteRange[0 220 210 90]", false},
        {"b is 0", "/ByteRange[0 0 210 90]", false},
        {"c is 0", "/ByteRange[0 200 0 90]", false},
        {"negative", "/ByteRange[0 200 -210 90]", false},
        {"too many digits", "/ByteRange[0 200 1000000000000000000210 90]", false},
        {"huge", "/ByteRange[0 200 999999999999999999 90]", false},
        {"three numbers", "/ByteRange[0 200 210]", false},
        {"no bracket", "/ByteRange 0 200 210 90", false},
        {"no ranges", "/Contents<00>", false},
        {"string starts after c", "/ByteRange[0 295 299 1]", false},
        {"string closes after c", "/ByteRange[0 200 205 95]", false},
    };
    for (const Case &c : cases) {
        std::string pdf = "%PDF-1.7\n1 0 obj <</Fields[2 0 R]>> endobj 2 0 obj <</V 3 0 R>> endobj\n"
                          "3 0 obj <</M(D:20240615120000Z)" +
                          c.ranges + ">> endobj\n";
        ASSERT_LT(pdf.size(), 200u);
        pdf.resize(200, ' ');
        pdf += "<0a0b0c0d>";
        pdf.resize(300, '\n');
        const Listing listing = List(pdf);
        EXPECT_EQ(listing.count, 1) << c.name;
        ASSERT_EQ(listing.entries.size(), 1u) << c.name;
        if (c.valid) {
            EXPECT_EQ(listing.entries[0].verify, 0) << c.name;
            EXPECT_EQ(listing.entries[0].signTime, "2024-06-15 20:00:00+0800") << c.name;
        } else {
            ExpectEmpty(listing.entries[0], c.name);
        }
    }
}

TEST_F(SignatureListing, EveryPrefixOfASignedFileIsReadSafely)
{
    RawPdf pdf;
    pdf.Object(1, "<</Fields[3 0 R]>>").Field(3, 4).Signature(4, "D:20240615120000Z");
    pdf.Sign(4, signer, {});
    const std::string &text = pdf.Text();
    for (size_t length = 1; length < text.size(); length += 29) {
        const Listing listing = List(text.substr(0, length));
        for (const Entry &entry : listing.entries)
            EXPECT_EQ(entry.verify, 0) << length;
    }
    EXPECT_EQ(List(text).entries.at(0).verify, 1);
}

TEST_F(SignatureListing, FieldsArrays)
{
    std::string many = "<</Fields[";
    for (int i = 0; i < 2100; ++i)
        many += "7 0 R ";
    many += "]>>";

    struct Case {
        const char *name;
        std::string pdf;
        int count;
        size_t entries;
    } cases[] = {
        {"empty array", RawPdf().Object(1, "<</Fields[]>>").Text(), 0, 0},
        {"the last array counts", RawPdf().Object(1, "<</Fields[3 0 R 4 0 R]>>").Object(1, "<</Fields[3 0 R]>>").Text(),
         1, 1},
        {"at most 2048 fields", RawPdf().Object(1, many).Text(), 2048, 2048},
        {"a reference without a number", RawPdf().Object(1, "<</Fields[R 3 0 R]>>").Text(), 2, 2},
        {"no closing bracket", RawPdf().Raw("/Fields[3 0 R").Text(), 0, 0},
        {"no opening bracket", RawPdf().Raw("/Fields 3 0 R").Text(), 0, 0},
    };
    for (const Case &c : cases) {
        const Listing listing = List(c.pdf);
        EXPECT_EQ(listing.count, c.count) << c.name;
        EXPECT_EQ(listing.entries.size(), c.entries) << c.name;
        for (const Entry &entry : listing.entries)
            ExpectEmpty(entry, c.name);
    }
}

TEST_F(SignatureListing, OutputOnlyWhenTheListingFits)
{
    RawPdf pdf;
    pdf.Object(1, "<</Fields[3 0 R]>>").Field(3, 4).Signature(4);
    pdf.Sign(4, signer, {});
    std::vector<char> room(1 << 16, '\0');
    ASSERT_EQ(AVO_DoX(pdf.Text().data(), static_cast<int>(pdf.Text().size()), room.data(),
                      static_cast<int>(room.size())),
              1);
    const size_t length = std::strlen(room.data());

    for (const size_t size : {size_t(0), size_t(10), length}) {
        std::vector<char> out(length + 1, '#');
        EXPECT_EQ(AVO_DoX(pdf.Text().data(), static_cast<int>(pdf.Text().size()), out.data(), static_cast<int>(size)),
                  1);
        EXPECT_EQ(std::string(out.begin(), out.end()), std::string(length + 1, '#')) << size << " bytes of room";
    }
    std::vector<char> out(length + 1, '#');
    EXPECT_EQ(AVO_DoX(pdf.Text().data(), static_cast<int>(pdf.Text().size()), out.data(), static_cast<int>(length + 1)),
              1);
    EXPECT_STREQ(out.data(), room.data());

    // Without "/Fields" nothing is written; nor without bytes.
    std::vector<char> untouched(16, '#');
    EXPECT_EQ(AVO_DoX("%PDF-1.7 no fields", 18, untouched.data(), 16), 0);
    EXPECT_EQ(AVO_DoX(nullptr, 10, untouched.data(), 16), 0);
    EXPECT_EQ(AVO_DoX(pdf.Text().data(), 0, untouched.data(), 16), 0);
    EXPECT_EQ(std::string(untouched.begin(), untouched.end()), std::string(16, '#'));
}

TEST(SignatureListingFile, MissingOrEmptyFilesListNothing)
{
    qel::test::TempDir dir;
    qel::test::write_file(dir.file("empty.pdf"), "");
    char out[16] = "untouched";
    EXPECT_EQ(AVO_DoFile(dir.file("missing.pdf").c_str(), out, sizeof out), 0);
    EXPECT_EQ(AVO_DoFile(dir.file("empty.pdf").c_str(), out, sizeof out), 0);
    EXPECT_EQ(AVO_DoFile(dir.path().c_str(), out, sizeof out), 0);
    EXPECT_EQ(AVO_DoFile(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "untouched");
}

} // namespace
