/*
 * Tests the callback block through which the document core signs and verifies digests over a
 * gateway service. Most tests build a Signing fixture: a FakeService with one canned reply, a link
 * to it, a Channel adapting that link to GatewayChannel, a SealList and a GatewaySigner. From
 * these the fixture builds a signer_params block whose sign_digest, verify_digest, signer_key and
 * signer_subject callbacks the tests call as the core would. The tests then read the requests the
 * fake service recorded (hash, sn, pin, signature, timeout) to check what was sent, as well as
 * what each callback returned.
 */
#include "wire/Base64.h"
#include "desktop/logic/gateway/GatewayBatchKeys.h"
#include "desktop/logic/gateway/GatewaySigning.h"
#include "wire/Utf8Text.h"
#include "tests/support/temp_dir.h"

#include "DocumentSigning.h"
#include "FakeService.h"
#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qel::desktop;
using namespace qel::desktop::test;
using qel::kit::Bytes;

namespace {

// Puts raw bytes into the Base64 text a service reply carries.
std::string Base64Of(const Bytes &bytes)
{
    return qel::wire::base64_encode(bytes.data(), bytes.size());
}

// A failed decode yields empty Bytes, so a comparison with expected bytes fails instead of
// throwing.
Bytes Decoded(const std::string &text)
{
    return qel::wire::base64_decode(text).value_or(Bytes{});
}

// A service whose one signing reply is given by the test.
struct Signing {
    // The same reply text answers both signing and verifying, so one fixture serves either kind of
    // test; registration always succeeds with code 1.
    explicit Signing(std::string reply)
    {
        service.handlers["ws_Register"] = [](const cJSON &) { return std::string(R"({"code":1})"); };
        service.handlers["ws_SignOnHash"] = [reply](const cJSON &) { return reply; };
        service.handlers["ws_VerifyOnHash"] = [reply](const cJSON &) { return reply; };
    }
    // Forwards every call to a link it does not own; the link must outlive the channel, and a
    // default-built channel needs its link set before the first request.
    struct Channel : GatewayChannel {
        explicit Channel(GatewayLink *l = nullptr) : link(l) {}
        GatewayLink *link;
        qel::wire::Json Request(const cJSON &request, int timeout_ms) override
        {
            return link->Request(request, timeout_ms);
        }
        bool IsOk() const override { return link->IsOk(); }
    };

    // Members are built in declaration order: link needs service, channel needs link, signer needs
    // channel and seals, and block needs signer, so reordering them breaks construction.
    FakeService service;
    std::unique_ptr<GatewayLink> link = service.Connect("ws://fake", [](const cJSON &) {});
    Channel channel{link.get()};
    SealList seals;
    GatewaySigner signer{channel, seals};
    // The block is bound to serial K1 with PIN 1234.
    signer_params block = GatewaySignerParams(signer, "K1", "1234");
};

} // namespace

// A null digest of length 32 is the length probe: it sends 32 zero bytes and returns the signature
// length without handing back a buffer.
TEST(SignOnHash, TheLengthProbeIsOneRequestWithThirtyTwoZeroBytes)
{
    const Bytes signature(64, 0x3C);
    Signing s(R"({"code":1,"signature":")" + Base64Of(signature) + R"(","signatureLen":64})");
    int length = 0;
    // The output pointer is null, so only the length is written; 64 matches signatureLen in the
    // reply.
    EXPECT_EQ(s.block.sign_digest(s.block.user_data, "K1", "1234", nullptr, 32, "All_File", nullptr, &length), 64);
    EXPECT_EQ(length, 64);
    EXPECT_TRUE(s.signer.probeAnswered);
    const auto sent = s.service.RequestsOf("ws_SignOnHash");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Decoded(qel::wire::get_text(sent[0].get(), "hash")), Bytes(32, 0));
    EXPECT_EQ(qel::wire::get_text(sent[0].get(), "sn"), "K1");
    EXPECT_EQ(qel::wire::get_text(sent[0].get(), "pin"), "1234");
    EXPECT_FALSE(qel::wire::get_text(sent[0].get(), "ctx").empty());
    // Each signing request uses an 8000 ms timeout.
    EXPECT_EQ(s.service.Timeouts().back(), 8000);

    // A real digest travels as it is; the signature is the core's to free.
    const Bytes digest(32, 0x9D);
    unsigned char *out = nullptr;
    // With a real digest and an output pointer, the callback allocates the signature, and the
    // caller releases it with std::free.
    EXPECT_EQ(s.block.sign_digest(s.block.user_data, "K1", "1234", digest.data(), 32, "All_File", &out, &length), 64);
    ASSERT_TRUE(out);
    EXPECT_EQ(Bytes(out, out + length), signature);
    std::free(out);
    // The second recorded request carries the digest bytes unchanged.
    EXPECT_EQ(Decoded(qel::wire::get_text(s.service.RequestsOf("ws_SignOnHash")[1].get(), "hash")), digest);
}

// Every malformed or refused reply must return 0, leave the length at its -1 sentinel and allocate
// nothing.
TEST(SignOnHash, RepliesThatCannotBeTrustedGiveNothing)
{
    const std::string b64 = Base64Of(Bytes(64, 0x3C));
    struct Case {
        const char *what;
        std::string reply; // empty: no reply
        int result;
        int length; // -1: left alone
        bool handed;
    } cases[] = {
        {"announced longer than decoded", R"({"code":1,"signature":")" + b64 + R"(","signatureLen":500})", 0, -1,
         false},
        {"announced shorter than decoded", R"({"code":1,"signature":")" + b64 + R"(","signatureLen":10})", 0, -1,
         false},
        {"no reply", "", 0, -1, false},
        {"no signatureLen", R"({"code":1,"signature":")" + b64 + R"("})", 0, -1, false},
        {"no code", R"({"signature":")" + b64 + R"(","signatureLen":64})", 0, -1, false},
        {"no signature", R"({"code":1,"signatureLen":64})", 0, -1, false},
        {"signature not Base64", R"({"code":1,"signature":"@@@@","signatureLen":3})", 0, -1, false},
        {"code 0 with a signature", R"({"code":0,"signature":")" + b64 + R"(","signatureLen":64})", 0, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case keeps recorded requests and signer state from carrying over.
        Signing s(c.reply);
        unsigned char *out = nullptr;
        int length = -1;
        const Bytes digest(32, 1);
        EXPECT_EQ(s.block.sign_digest(s.block.user_data, "K1", "1", digest.data(), 32, "All_File", &out, &length),
                  c.result);
        EXPECT_EQ(length, c.length);
        // out is null in every case here, and std::free on null does nothing, so the free below is
        // harmless either way.
        EXPECT_EQ(out != nullptr, c.handed);
        std::free(out);
    }
}

// Only code 1 together with verify 1 gives 1; a zero code, a zero or missing verify field, or an
// empty reply gives 0.
TEST(VerifyOnHash, AnswersVerifyOnlyWithANonZeroCode)
{
    struct Case {
        std::string reply;
        int result;
    } cases[] = {
        {R"({"code":1,"verify":1})", 1},
        {R"({"code":1,"verify":0})", 0},
        {R"({"code":0,"verify":1})", 0},
        {R"({"code":1})", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        Signing s(c.reply);
        const Bytes digest(32, 7), signature(70, 8);
        // Even when the answer is 0, exactly one request is sent, carrying the hash and the
        // 70-byte signature in Base64.
        EXPECT_EQ(s.block.verify_digest(s.block.user_data, "K1", digest.data(), 32, signature.data(), 70), c.result);
        const auto sent = s.service.RequestsOf("ws_VerifyOnHash");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Decoded(qel::wire::get_text(sent[0].get(), "hash")), digest);
        EXPECT_EQ(Decoded(qel::wire::get_text(sent[0].get(), "signature")), signature);
        EXPECT_EQ(s.service.Timeouts().back(), 8000);
    }
}

// InsertFront prepends, so the list reads K1 newer, K2 other, K1 older, and a lookup by K1 takes
// the first match.
TEST(SigningKey, TheFirstListedSealOfTheSerialAnswersAndNoneMeansTheKeyIsGone)
{
    Signing s("");
    s.seals.InsertFront(ListedSeal("K1", "cn=older", Bytes(65, 0x01)));
    s.seals.InsertFront(ListedSeal("K2", "cn=other", Bytes(65, 0x02)));
    s.seals.InsertFront(ListedSeal("K1", "cn=newer", Bytes(65, 0x03)));

    unsigned char *key = nullptr;
    int length = 0;
    // The key comes back as an allocated 65-byte copy that the caller frees.
    ASSERT_EQ(s.block.signer_key(s.block.user_data, "K1", &key, &length), 1);
    EXPECT_EQ(Bytes(key, key + length), Bytes(65, 0x03));
    std::free(key);
    char *subject = nullptr;
    ASSERT_EQ(s.block.signer_subject(s.block.user_data, "K1", &subject, &length), 1);
    EXPECT_STREQ(subject, "cn=newer");
    // The length is 8, that of "cn=newer", with no terminator counted.
    EXPECT_EQ(length, 8);
    std::free(subject);

    key = nullptr;
    subject = nullptr;
    length = -1;
    // An unlisted serial returns 0, leaves the pointers and the length untouched and records
    // keyGone on the signer.
    EXPECT_EQ(s.block.signer_key(s.block.user_data, "K9", &key, &length), 0);
    EXPECT_EQ(s.block.signer_subject(s.block.user_data, "K9", &subject, &length), 0);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(subject, nullptr);
    EXPECT_EQ(length, -1);
    // A seal no longer listed was on a key since pulled: a save that fails
    // for it says so.
    EXPECT_EQ(s.signer.failure, SealFailure::keyGone);
}

// A batch block takes the serial and PIN from its record, whatever serial and PIN the core passes
// in.
TEST(BatchSigning, UsesTheRecordsKeyWhateverTheCoreNames)
{
    Signing s(R"({"code":1,"signature":"AAAA","signatureLen":3})");
    BatchSigner record;
    qel::wire::copy_to_field(record.serial, "B7");
    record.pin.assign("4321");
    record.channel = &s.channel;
    qel::wire::copy_to_field(record.seal.subject, "cn=batch");
    const signer_params params = BatchSignerParams(record);
    EXPECT_STREQ(params.key_serial, "B7");
    EXPECT_STREQ(params.usage, "All_File");

    int length = 0;
    // The reply "AAAA" decodes to three bytes, which matches signatureLen 3, so the call returns
    // 3.
    EXPECT_EQ(params.sign_digest(params.user_data, "other", "0000", nullptr, 0, "All_File", nullptr, &length), 3);
    EXPECT_EQ(length, 3);
    const auto sent = s.service.RequestsOf("ws_SignOnHash");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(qel::wire::get_text(sent[0].get(), "sn"), "B7");
    EXPECT_EQ(qel::wire::get_text(sent[0].get(), "pin"), "4321");

    // No key in the record: nothing allocated.
    unsigned char *key = nullptr;
    // The record holds no key bytes, so signer_key returns 0 and leaves its outputs as they were.
    length = -1;
    EXPECT_EQ(params.signer_key(params.user_data, "other", &key, &length), 0);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(length, -1);
    char *subject = nullptr;
    // The subject still comes from the record's seal, even without a key.
    params.signer_subject(params.user_data, "other", &subject, &length);
    EXPECT_STREQ(subject, "cn=batch");
    std::free(subject);
}

// A PIN of any length, as unlocked, reaches the service whole through the
// interactive and the batch signer, though the block holds only what fits.
TEST(SignOnHash, EveryPinReachesTheServiceWhole)
{
    // The lengths fall on both sides of SIGNER_PIN_SIZE; the PIN letters cycle a to z.
    for (const size_t length : {1, 19, 20, 31, 32}) {
        SCOPED_TRACE(length);
        std::string pin;
        for (size_t k = 0; k < length; ++k)
            pin += static_cast<char>('a' + k % 26);
        Signing s(R"({"code":1,"signature":"AAAA","signatureLen":3})");
        // A minimal unlock reply holding only an image field.
        qel::wire::Json reply(cJSON_CreateObject());
        cJSON_AddStringToObject(reply.get(), "image", "AAAA");
        // The unlocked seal keeps the PIN exactly as given.
        auto unlocked = ReadUnlockReply(reply.get(), "K1", pin);
        ASSERT_TRUE(unlocked);
        EXPECT_EQ(unlocked->info.pin.text(), pin);
        auto item = std::make_shared<SealListItem>();
        item->displayName = "seal";
        item->info = unlocked->info;
        s.seals.InsertFront(item);

        const signer_params interactive = GatewaySignerParams(s.signer, "K1", item->info.pin.text());
        // The batch lookup finds the seal by its display name, "seal".
        GatewayBatchKeys batch(s.seals, &s.channel);
        auto batchSeal = batch.Seal("seal");
        ASSERT_TRUE(batchSeal);
        for (const signer_params *block :
             {&interactive, static_cast<const signer_params *>(&batchSeal->block->Params())}) {
            // The block's fixed pin field holds the whole PIN only when it is shorter than
            // SIGNER_PIN_SIZE, and is otherwise empty.
            EXPECT_EQ(std::string(block->pin), length < SIGNER_PIN_SIZE ? pin : "") << "what fits, or nothing";
            const unsigned char digest[32] = {0x5A};
            unsigned char *signature = nullptr;
            int made = 0;
            // Even when block->pin is empty, the request still carries the full PIN.
            EXPECT_EQ(block->sign_digest(block->user_data, "K1", block->pin, digest, 32, "All_File", &signature, &made),
                      3);
            std::free(signature);
        }
        const auto sent = s.service.RequestsOf("ws_SignOnHash");
        // There is one request per block, so two in all.
        ASSERT_EQ(sent.size(), 2u);
        for (const auto &request : sent)
            EXPECT_EQ(qel::wire::get_text(request.get(), "pin"), pin);
    }
}

// The document core signs and verifies PDF and OFD documents through the
// block; the service signs with the seal kit's signer and verifies with
// the seal library.
TEST(GatewaySigning, TheDocumentCoreSignsAndVerifiesThroughTheCallbacks)
{
    // Runs the full document path: ScriptKitSigning makes the fake service sign with the seal kit
    // and verify with the seal library.
    qel::kit::SealWorld world;
    FakeService service;
    ScriptKitSigning(service, world);
    std::unique_ptr<GatewayLink> link = service.Connect("ws://fake", [](const cJSON &) {});
    // Built without a link, so the link is assigned before any call.
    Signing::Channel channel;
    channel.link = link.get();
    SealList seals;
    seals.InsertFront(SignerSeal(world, "K1"));
    GatewaySigner signer{channel, seals};
    signer_params params = GatewaySignerParams(signer, "K1", "1234");

    qel::test::TempDir dir;
    // Two results come back, one for the PDF and one for the OFD document.
    EXPECT_EQ(SignPdfAndOfd(dir, params).size(), 2u);
    // The PDF asked for the length first: with 32 zero bytes.
    const auto sent = service.RequestsOf("ws_SignOnHash");
    // At least two signing requests are sent, the first being the PDF's 32-zero-byte length probe.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(Decoded(qel::wire::get_text(sent[0].get(), "hash")), Bytes(32, 0));
    // One verification is sent per document.
    EXPECT_EQ(service.RequestsOf("ws_VerifyOnHash").size(), 2u);
}
