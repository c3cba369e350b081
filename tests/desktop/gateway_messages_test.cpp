/*
 * Tests how a gateway unlock reply becomes a seal record, what GatewaySealKeys sends and concludes
 * for unlocking and PIN changes, and how ReadVerifyCap reads a config file. FakeGateway hands out
 * the queued strings in replies, records each request and its timeout, and an empty queue stands
 * for no reply. Whether that missing reply counts as a time-out or a lost connection depends on
 * its connected flag. Small helpers build Base64 payloads of known length and fill, and a complete
 * reply to vary from.
 */
#include "wire/Base64.h"
#include "desktop/logic/app/ClientConfig.h"
#include "desktop/logic/gateway/GatewaySealKeys.h"
#include "desktop/logic/seals/KeySealInfo.h"
#include "tests/support/temp_dir.h"

#include "FakeGateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qel::desktop;
using namespace qel::test;
using qel::desktop::test::FakeGateway;

namespace {

// Every byte equals fill, so a test can check both the decoded length and any byte. For example,
// Base64Of(700, 0x30) decodes to 700 bytes, so cert[699] must be 0x30.
std::string Base64Of(size_t length, unsigned char fill)
{
    std::vector<unsigned char> bytes(length, fill);
    return qel::wire::base64_encode(bytes.data(), bytes.size());
}

// cJSON_Parse returns null on malformed text, so the wrapped Json is empty then; the table test
// asserts each reply parses before using it.
qel::wire::Json Reply(const std::string &text)
{
    return qel::wire::Json(cJSON_Parse(text.c_str()));
}

// extra is spliced in just before the closing brace, so a caller adding fields must begin it with
// a comma.
std::string FullReply(const std::string &extra = "")
{
    return R"({"code":1,"image":")" + Base64Of(10, 0x89) +
           R"(","sealName":"合同专用章","sealCode":"SC-1",)"
           R"("uscc":"91110000000000000X","begintime":"20240101000000Z","endtime":"20340101000000Z",)"
           R"("name":"张三","subject":"cn=张三,o=某公司,c=CN","cert":")" +
           Base64Of(700, 0x30) + R"(","pk":")" + Base64Of(65, 0x04) +
           R"(","imageInfo":[40,40,600],"sealSize":[40,38])" + extra + "}";
}

} // namespace

TEST(UnlockReply, FillsTheSealRecord)
{
    // The serial and PIN are not in the reply; the record takes them from these arguments.
    const auto seal = ReadUnlockReply(Reply(FullReply()).get(), "SN0001", "123456");
    ASSERT_TRUE(seal);
    const KeySealInfo &info = seal->info;
    EXPECT_STREQ(info.sn, "SN0001");
    EXPECT_EQ(info.pin.text(), "123456");
    EXPECT_STREQ(info.sealName, "合同专用章");
    EXPECT_EQ(seal->sealName, "合同专用章");
    EXPECT_STREQ(info.sealCode, "SC-1");
    EXPECT_STREQ(info.uscc, "91110000000000000X");
    EXPECT_STREQ(info.begintime, "20240101000000Z");
    EXPECT_STREQ(info.endtime, "20340101000000Z");
    EXPECT_STREQ(info.name, "张三");
    EXPECT_STREQ(info.subject, "cn=张三,o=某公司,c=CN");
    EXPECT_EQ(info.certLen, 700);
    EXPECT_EQ(info.cert[699], 0x30);
    EXPECT_EQ(info.pkLen, 65);
    // The reply carries no certificate serial, so its length stays zero.
    EXPECT_EQ(info.certSerialLen, 0);
    EXPECT_EQ(seal->picture, std::vector<unsigned char>(10, 0x89));
    EXPECT_EQ(seal->imageInfo, (std::array<int, 3>{40, 40, 600}));
    EXPECT_EQ(seal->size, (SealSize{40, 38}));
}

// A reply unlocks only if it has a decodable, non-empty image string; "code" is not required, and
// "AAEC" (three bytes) is enough. Each other field is dropped whole when it breaks a limit: a
// certificate over 4,096 bytes, a key of 513 bytes, an imageInfo without exactly three numbers, or
// a sealSize without two numbers.
TEST(UnlockReply, OddRepliesLeaveFieldsEmptyOrUnlockNothing)
{
    struct Case {
        const char *what;
        std::string reply;
        bool unlocked;
        int certLen, pkLen;
        std::array<int, 3> imageInfo;
        size_t sealNameBytes;
    } cases[] = {
        {"no image", R"({"code":1,"sealName":"x"})", false, 0, 0, {}, 0},
        {"empty image", R"({"code":1,"image":""})", false, 0, 0, {}, 0},
        {"image not Base64", R"({"code":1,"image":"***"})", false, 0, 0, {}, 0},
        {"image not a string", R"({"code":1,"image":7})", false, 0, 0, {}, 0},
        {"only an image", R"({"image":"AAEC"})", true, 0, 0, {0, 0, 0}, 0},
        {"certificate of 4,096 bytes",
         R"({"image":"AAEC","cert":")" + Base64Of(4096, 1) + "\"}",
         true,
         4096,
         0,
         {0, 0, 0},
         0},
        {"oversize certificate", R"({"image":"AAEC","cert":")" + Base64Of(4097, 1) + "\"}", true, 0, 0, {0, 0, 0}, 0},
        {"oversize key", R"({"image":"AAEC","pk":")" + Base64Of(513, 4) + "\"}", true, 0, 0, {0, 0, 0}, 0},
        {"two-number imageInfo", R"({"image":"AAEC","imageInfo":[40,40]})", true, 0, 0, {0, 0, 0}, 0},
        {"four-number imageInfo", R"({"image":"AAEC","imageInfo":[1,2,3,4]})", true, 0, 0, {0, 0, 0}, 0},
        {"three-number imageInfo", R"({"image":"AAEC","imageInfo":[1,2,3]})", true, 0, 0, {1, 2, 3}, 0},
        {"one-number seal size", R"({"image":"AAEC","sealSize":[40]})", true, 0, 0, {0, 0, 0}, 0},
        {"seal size of texts", R"({"image":"AAEC","sealSize":["40","40"]})", true, 0, 0, {0, 0, 0}, 0},
        // 100 characters of three bytes: cut after 85 whole ones (255 bytes).
        {"long seal name",
         R"({"image":"AAEC","sealName":")" +
             [] {
                 // The 300-byte name is built in a lambda so it can sit inside the brace
                 // initializer.
                 std::string s;
                 for (int i = 0; i < 100; ++i)
                     s += "章";
                 return s;
             }() +
             "\"}",
         true,
         0,
         0,
         {0, 0, 0},
         255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qel::wire::Json reply = Reply(c.reply);
        ASSERT_TRUE(reply);
        const auto seal = ReadUnlockReply(reply.get(), "SN", "1");
        ASSERT_EQ(seal.has_value(), c.unlocked);
        if (!seal)
            continue;
        EXPECT_EQ(seal->info.certLen, c.certLen);
        // cert[0] is 1 only when a certificate was copied, so a rejected one must leave the buffer
        // zeroed rather than partly filled.
        EXPECT_EQ(seal->info.cert[0], c.certLen ? 1 : 0);
        EXPECT_EQ(seal->info.pkLen, c.pkLen);
        EXPECT_EQ(seal->imageInfo, c.imageInfo);
        // No case states a usable sealSize, so every unlocked seal keeps the default size.
        EXPECT_EQ(seal->size, SealSize{}) << "no size stated";
        EXPECT_EQ(strlen(seal->info.sealName), c.sealNameBytes);
    }
    // A null reply yields no seal rather than being dereferenced.
    EXPECT_FALSE(ReadUnlockReply(nullptr, "SN", "1"));
}

TEST(GatewaySealKeys, UnlockAsksTheServiceForTheKeysSeal)
{
    FakeGateway gateway;
    gateway.replies.push_back(FullReply());
    GatewaySealKeys keys(gateway);
    // Unlock returns an outcome whose seal is set only on success; the PIN passed in is carried
    // into the record.
    const auto seal = keys.Unlock("SN0001", "123456").seal;
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->info.pin.text(), "123456");
    ASSERT_EQ(gateway.requests.size(), 1u);
    // The fake records the timeout given with each request; an unlock asks for 5000.
    EXPECT_EQ(gateway.timeouts[0], 5000);
    qel::wire::Json sent = Reply(gateway.requests[0]);
    EXPECT_EQ(qel::wire::get_text(sent.get(), "req"), "ws_GetUKey");
    EXPECT_EQ(qel::wire::get_text(sent.get(), "sn"), "SN0001");
    EXPECT_EQ(qel::wire::get_text(sent.get(), "pin"), "123456");
    // Besides the request name, serial and PIN, every unlock sends a non-empty ctx field.
    EXPECT_FALSE(qel::wire::get_text(sent.get(), "ctx").empty());

    // The queue is now empty, so this second unlock gets no reply and fails.
    EXPECT_FALSE(keys.Unlock("SN0001", "000000")); // no reply
}

// A refusal names its cause: the seal library's code the service passes on
// with the tries the key has left, a pause of the service's PIN guard, a key
// the guard holds (for the PIN dialog alone, when the request did not come
// from it), a guard that cannot count, no reply on a live connection (a
// time-out) or on a dead one.
TEST(GatewaySealKeys, ARefusalNamesItsCause)
{
    // errCode arrives as a decimal number and comes back unchanged in detail.code, e.g. 167772196
    // is 0x0A000024. That code with retries 0 turns wrongPin into pinLocked, and the pin guard's
    // pinWait, pinHeld, pinPromptOnly and pinGuardDown fields each pick their own failure.
    const struct {
        const char *reply; // null: no reply
        bool connected;
        SealFailure failure;
        uint32_t code;
        std::optional<int> tries;
        int wait;
    } cases[] = {
        {R"({"code":0,"sealName":"","errCode":167772196})", true, SealFailure::wrongPin, 0x0A000024, {}, 0},
        {R"({"code":0,"sealName":"","errCode":167772196,"retries":9})", true, SealFailure::wrongPin, 0x0A000024, 9, 0},
        {R"({"code":0,"sealName":"","errCode":167772196,"retries":0})", true, SealFailure::pinLocked, 0x0A000024, 0, 0},
        {R"({"code":0,"sealName":"","errCode":167772197})", true, SealFailure::pinLocked, 0x0A000025, {}, 0},
        {R"({"code":0,"sealName":"","sn":"SN0001","pinWait":97})", true, SealFailure::pinPaused, 0, {}, 97},
        {R"({"code":0,"sealName":"","sn":"SN0001","pinHeld":1,"retries":3})", true, SealFailure::pinHeld, 0, 3, 0},
        {R"({"code":0,"sealName":"","sn":"SN0001","pinHeld":1,"pinPromptOnly":1,"retries":3,"msg":"x"})", true,
         SealFailure::pinPromptOnly, 0, 3, 0},
        {R"({"code":0,"sealName":"","sn":"SN0001","pinGuardDown":1,"msg":"x"})",
         true,
         SealFailure::pinGuardDown,
         0,
         {},
         0},
        {R"({"code":0,"sealName":"","errCode":184549384})", true, SealFailure::sealNotTrusted, 0x0B000008, {}, 0},
        {R"({"code":0,"sealName":"","errCode":3763339273})", true, SealFailure::keyFailed, 0xE0500009, {}, 0},
        {R"({"code":0})", true, SealFailure::keyFailed, 0, {}, 0},
        {nullptr, true, SealFailure::noReply, 0, {}, 0},
        {nullptr, false, SealFailure::connectionLost, 0, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "no reply");
        FakeGateway gateway;
        // With no reply queued, this flag alone decides between noReply and connectionLost.
        gateway.connected = c.connected;
        if (c.reply)
            gateway.replies.push_back(c.reply);
        // Each case uses a new gateway and GatewaySealKeys, so no reply or state leaks from the
        // previous case.
        const UnlockOutcome outcome = GatewaySealKeys(gateway).Unlock("SN0001", "123456");
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.detail.code, c.code);
        EXPECT_EQ(outcome.detail.triesLeft, c.tries);
        EXPECT_EQ(outcome.detail.waitSeconds, c.wait);
    }
}

// Any non-zero code counts as success; a missing code or no reply counts as failure. Every case,
// even with no reply, must still send exactly one ws_SetPin request.
TEST(GatewaySealKeys, PinChangeSucceedsOnANonZeroCode)
{
    struct Case {
        const char *reply; // null: no reply
        bool changed;
    } cases[] = {{R"({"code":1})", true}, {R"({"code":0})", false}, {R"({"msg":"x"})", false}, {nullptr, false}};
    for (const Case &c : cases) {
        FakeGateway gateway;
        if (c.reply)
            gateway.replies.push_back(c.reply);
        GatewaySealKeys keys(gateway);
        EXPECT_EQ(keys.ChangePin("SN1", "111111", "222222"), c.changed) << (c.reply ? c.reply : "none");
        ASSERT_EQ(gateway.requests.size(), 1u);
        qel::wire::Json sent = Reply(gateway.requests[0]);
        EXPECT_EQ(qel::wire::get_text(sent.get(), "req"), "ws_SetPin");
        EXPECT_EQ(qel::wire::get_text(sent.get(), "pin"), "111111");
        EXPECT_EQ(qel::wire::get_text(sent.get(), "NewPin"), "222222");
        // The new PIN is sent twice, under NewPin and NewPinTwice, with the old one under pin.
        EXPECT_EQ(qel::wire::get_text(sent.get(), "NewPinTwice"), "222222");
    }
}

// Only the JSON literal false hides the query; a missing file, unparsable text, a missing key or
// the number 0 all leave it shown. Only the start of the file is read: with 900 spaces the object
// ends at byte 921 and is seen, while with 1,000 spaces the key starts at byte 1,002 and is not.
TEST(VerifyCap, OnlyAnExplicitFalseHidesTheQuery)
{
    TempDir dir;
    struct Case {
        const char *what;
        std::string content; // empty: no file
        bool cap;
    } cases[] = {
        {"missing file", "", true},
        {"false", R"({"verify_cap": false})", false},
        {"true", R"({"verify_cap": true})", true},
        {"zero is not false", R"({"verify_cap": 0})", true},
        {"missing key", R"({"other": false})", true},
        {"not JSON", "verify_cap=false", true},
        {"CRLF lines", "{\r\n\"verify_cap\":\r\nfalse\r\n}\r\n", false},
        {"key within the first 1,000 bytes", "{" + std::string(900, ' ') + R"("verify_cap": false})", false},
        {"key past byte 1,000", "{" + std::string(1000, ' ') + R"("verify_cap": false})", true},
    };
    for (const Case &c : cases) {
        const std::string file = dir.file("VelinMSignTool.cfg");
        // The file is removed each round so an empty-content case really has no file, not the
        // previous case's one.
        std::filesystem::remove(file);
        if (!c.content.empty())
            write_file(file, c.content);
        EXPECT_EQ(ReadVerifyCap(file), c.cap) << c.what;
    }
}
