// AVO_Do against a stand-in of the seal registry: an HTTPS server of a test
// CA that requires the client certificate, records the token request and the
// query, and answers from a script.
#include "clients/avouch/Avouch.h"
#include "tests/clients/support/RegistryStandIn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

namespace qel::test {
namespace {

constexpr const char *kSecret = RegistryStandIn::kSecret;

class RegistryQuery : public ::testing::Test, protected RegistryStandIn {
protected:
    struct Outcome {
        int result;
        int status = 7, found = 7, valid = 7;
        std::string message;
    };
    Outcome Ask(const char *orgCode = "913700001234567890", const char *sealName = "Seal", int messageSize = 256)
    {
        Outcome out{};
        out.status = out.found = out.valid = 7;
        char message[256];
        std::memset(message, 'x', sizeof message);
        message[sizeof message - 1] = '\0';
        out.result = AVO_Do(orgCode, sealName, &out.status, &out.found, &out.valid, message, messageSize);
        out.message = message;
        return out;
    }
};

struct AnswerCase {
    const char *name;
    std::optional<std::string> token;  // none: the token request is not answered
    std::optional<std::string> answer; // none: the query is not answered
    int result, status, found, valid;
    const char *message; // the buffer's text afterwards; "x..." when untouched
};

const std::string kUntouched(255, 'x');

void ExpectOutcome(const AnswerCase &c, int result, int status, int found, int valid, const std::string &message)
{
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(valid, c.valid) << c.name;
    EXPECT_EQ(message, c.message ? std::string(c.message) : kUntouched) << c.name;
}

TEST_F(RegistryQuery, AnswersSetStatusFoundValidAndMessage)
{
    const AnswerCase cases[] = {
        {"on record, not valid", TokenAnswer(),
         R"({"success":true,"code":0,"msg":"印章已注销","data":{"sealValid":false}})", 0, 200, 1, 0, "印章已注销"},
        {"on record and valid", TokenAnswer(), R"({"success":true,"code":0,"data":{"sealValid":true}})", 0, 200, 1, 1,
         nullptr},
        {"code 1", TokenAnswer(), R"({"success":false,"code":1,"msg":"no such seal"})", 0, 200, 0, 0, "no such seal"},
        {"code 0 without data", TokenAnswer(), R"({"success":true,"code":0})", 0, 200, 0, 0, nullptr},
        {"query answer not JSON", TokenAnswer(), "<html>busy</html>", 0, -404, 0, 0, nullptr},
        {"query answer without success", TokenAnswer(), R"({"code":0,"data":{"sealValid":true}})", 0, -404, 0, 0,
         nullptr},
        {"token answer not JSON", std::string("denied"), std::nullopt, -1, 7, 0, 0, nullptr},
        {"token answer without a token", std::string(R"({"error":"invalid_client"})"), std::nullopt, -1, 7, 0, 0,
         nullptr},
    };
    for (const AnswerCase &c : cases) {
        registry.Reply(200, *c.token);
        if (c.answer)
            registry.Reply(200, *c.answer);
        const size_t before = registry.Requests().size();
        const Outcome out = Ask();
        ExpectOutcome(c, out.result, out.status, out.found, out.valid, out.message);
        EXPECT_EQ(registry.Requests().size() - before, c.answer ? 2u : 1u) << c.name;
    }
}

TEST_F(RegistryQuery, SilentTokenAndSilentQuery)
{
    const AnswerCase cases[] = {
        {"silent token endpoint", std::nullopt, std::nullopt, -1, -101, 0, 0, nullptr},
        {"silent query endpoint", TokenAnswer(), std::nullopt, 0, -102, 0, 0, nullptr},
    };
    for (const AnswerCase &c : cases) {
        if (c.token)
            registry.Reply(200, *c.token);
        registry.Silent();
        const Outcome out = Ask();
        ExpectOutcome(c, out.result, out.status, out.found, out.valid, out.message);
    }
}

TEST_F(RegistryQuery, RequestsCarryTheEncodedValuesAndTheClientCertificate)
{
    registry.Reply(200, TokenAnswer("a+b/c=d&e"));
    registry.Reply(200, R"({"success":true,"code":0,"data":{"sealValid":true}})");
    const Outcome out = Ask("9137&x=1", "测试 A&fullname=x+%");
    EXPECT_EQ(out.status, 200);

    const auto requests = registry.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const RecordedRequest &request : requests)
        EXPECT_EQ(request.clientCommonName, "seal registry client");
    EXPECT_EQ(requests[0].parsed.method_string(), "POST");
    EXPECT_EQ(requests[0].parsed.target(),
              std::string("/iam/oauth/token?grant_type=client_credentials&client_id=seal-valid&client_secret=") +
                  kSecret);
    EXPECT_EQ(requests[0].parsed.body(), " ");
    EXPECT_EQ(requests[1].parsed.method_string(), "GET");
    EXPECT_EQ(requests[1].parsed.target(), "/public/admin/dz?access_token=a%2Bb%2Fc%3Dd%26e&companyArnCode=9137%26x%3D1"
                                           "&fullname=%E6%B5%8B%E8%AF%95%20A%26fullname%3Dx%2B%25");
}

TEST_F(RegistryQuery, MessageIsCutToTheBufferAndConvertedToAnsi)
{
    registry.Reply(200, TokenAnswer());
    registry.Reply(200, R"({"success":true,"code":1,"msg":"0123456789"})");
    EXPECT_EQ(Ask("org", "seal", 5).message, "0123");

    env.set("QEL_ANSI_CHARSET", "GB18030");
    registry.Reply(200, TokenAnswer());
    registry.Reply(200, R"({"success":true,"code":1,"msg":"印章"})");
    EXPECT_EQ(Ask().message, "\xd3\xa1\xd5\xc2");
}

TEST_F(RegistryQuery, MissingSettingsOrAnOpenSecretFileSendNothing)
{
    const std::string openSecret = dir.file("open-secret");
    write_file(openSecret, kSecret);
    chmod(openSecret.c_str(), 0644);
    const std::string emptySecret = dir.file("empty-secret");
    write_file(emptySecret, "\n");
    chmod(emptySecret.c_str(), 0600);

    struct Case {
        const char *name;
        const char *setting;
        std::string value; // empty: unset
    } cases[] = {
        {"no registry address", avouch::kRegistryServerSetting, ""},
        {"no secret file", avouch::kRegistrySecretFileSetting, ""},
        {"secret file missing", avouch::kRegistrySecretFileSetting, dir.file("missing")},
        {"secret file readable by others", avouch::kRegistrySecretFileSetting, openSecret},
        {"empty secret", avouch::kRegistrySecretFileSetting, emptySecret},
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.value.empty())
            env.unset(c.setting);
        else
            env.set(c.setting, c.value);
        const Outcome out = Ask();
        EXPECT_EQ(out.result, -1) << c.name;
        EXPECT_EQ(out.status, 7) << c.name;
        EXPECT_EQ(out.found, 0) << c.name;
    }
    EXPECT_TRUE(registry.Requests().empty());
}

} // namespace
} // namespace qel::test
