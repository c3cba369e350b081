// The certificate dialog: what it shows of a seal and its registry query
// against a stand-in of the online seal registry.
#include "desktop/ui/dialogs/CertDialog.h"
#include "wire/Utf8Text.h"
#include "ViewFixture.h"

#include "tests/clients/support/LoopbackHttpServer.h"
#include "tests/clients/support/TestCa.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QTest>

#include <sys/stat.h>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using qel::test::LoopbackHttpServer;
using qel::test::TempDir;

namespace {

// Every field is fixed (serial, algorithm OID, validity, a two-byte key) except the subject, which
// is where the registry query takes its organisation code from.
KeySealInfo Seal(const char *subject)
{
    KeySealInfo seal;
    qel::wire::copy_to_field(seal.sn, "K0001");
    qel::wire::copy_to_field(seal.algorithm, "1.2.156.10197.1.501");
    qel::wire::copy_to_field(seal.begintime, "20240102030405Z");
    qel::wire::copy_to_field(seal.endtime, "20340102030405Z");
    qel::wire::copy_to_field(seal.subject, subject);
    seal.pk[0] = 0x04;
    seal.pk[1] = 0xAB;
    // pkLen keeps the key to these two bytes, which the dialog shows as "04 AB".
    seal.pkLen = 2;
    return seal;
}

// The registry stand-in with its test CA, and the settings that point
// AVO_Do at it.
struct Registry {
    Registry()
    {
        const std::string secret = dir.file("secret");
        qel::test::write_file(secret, "s3cret\n");
        chmod(secret.c_str(), 0600);
        env.set("QEL_HTTP_CA_FILE", ca.CaFile());
        env.set("QEL_REGISTRY_SERVER", "127.0.0.1");
        env.set("QEL_REGISTRY_PORT", std::to_string(server.Port()));
        env.set("QEL_REGISTRY_SECRET_FILE", secret);
        env.set("QEL_REGISTRY_CERT_FILE", client.certFile);
        env.set("QEL_REGISTRY_KEY_FILE", client.keyFile);
    }
    // Two replies queued in order: a bearer token, then the lookup answer. One query therefore
    // costs two requests, the token first and then the lookup, which carries access_token=t0k.
    void Answer(const std::string &answer)
    {
        server.Reply(200, R"({"access_token":"t0k","token_type":"bearer","expires_in":60})");
        server.Reply(200, answer);
    }

    // The members depend on each other in declaration order: the CA writes into dir, and the
    // server uses the CA's files. The server is therefore built last and destroyed first.
    qel::test::ScopedEnvironment env;
    TempDir dir;
    qel::test::TestCa ca{dir.path().string(), "registry"};
    qel::test::PemPair serverPair = ca.IssueServer("registry-server");
    qel::test::PemPair client = ca.IssueClient("qelserver", "seal registry client");
    // The server demands a client certificate, so it is reached only with the issued client pair.
    LoopbackHttpServer server{
        {serverPair.certFile, serverPair.keyFile, ca.CaFile(), LoopbackHttpServer::ClientCertificate::Required}};
};

} // namespace

TEST(CertDialog, ShowsTheSealOnTwoTabs)
{
    const KeySealInfo seal = Seal("cn=张三,o=91370000MA3C5XYZ1K某某科技有限公司,c=CN");
    // The last argument offers the registry query; with false, further down, its button and group
    // are hidden.
    CertDialog dialog(seal, "测试专用章", true);
    EXPECT_EQ(dialog.windowTitle(), "证书信息");
    EXPECT_EQ(dialog.Value(0, "持有人"), "测试专用章");
    EXPECT_EQ(dialog.Value(0, "颁发者"), "");
    EXPECT_TRUE(dialog.Value(0, "有效起始").startsWith("2024-01-0"));
    EXPECT_EQ(dialog.Value(1, "UKey序列号"), "K0001");
    EXPECT_EQ(dialog.Value(1, "算法标识"), "基于SM2算法和SM3算法(1.2.156.10197.1.501)");
    EXPECT_EQ(dialog.Value(1, "主题"), "cn=张三,o=91370000MA3C5XYZ1K某某科技有限公司,c=CN");
    EXPECT_EQ(dialog.Value(1, "公钥"), "04 AB");
    EXPECT_EQ(dialog.Value(1, "证书数据"), "");
    EXPECT_EQ(dialog.FilingStatus()->text(), "");
    EXPECT_FALSE(dialog.FilingButton()->isHidden());
    EXPECT_FALSE(dialog.FilingGroup()->isHidden());
    dialog.show();
    qel::desktop::test::SaveArtefact(dialog.grab().toImage(), "cert-dialog.png");

    // Without "verify_cap" no query is offered.
    CertDialog closed(seal, "测试专用章", false);
    EXPECT_TRUE(closed.FilingButton()->isHidden());
    EXPECT_TRUE(closed.FilingGroup()->isHidden());
}

TEST(CertDialog, TheRegistryQueryAsksForTheOrganisationAndShowsTheAnswer)
{
    Registry registry;
    registry.Answer(R"({"success":true,"code":0,"msg":"success","data":{"sealValid":false}})");
    CertDialog dialog(Seal("cn=张三,o=91370000MA3C5XYZ1K某某科技有限公司,c=CN"), "测试专用章", true);
    dialog.show();
    QTest::mouseClick(dialog.FilingButton(), Qt::LeftButton);
    // The answer's code 0 with sealValid false gives two lines: the filed text and a
    // company-status line.
    EXPECT_EQ(dialog.FilingStatus()->text(), "印章已备案\n公司状态异常");
    const auto requests = registry.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // companyArnCode is the part of "o=" before the company name, 91370000MA3C5XYZ1K; fullname is
    // the seal name percent-encoded as UTF-8.
    EXPECT_EQ(std::string(requests[1].parsed.target()),
              "/public/admin/dz?access_token=t0k&companyArnCode=91370000MA3C5XYZ1K"
              "&fullname=%E6%B5%8B%E8%AF%95%E4%B8%93%E7%94%A8%E7%AB%A0");

    // A subject without "o=" asks with an empty code.
    registry.Answer(R"({"success":true,"code":1,"msg":"not found"})");
    CertDialog bare(Seal("cn=张三,c=CN"), "测试专用章", true);
    bare.QueryFiling();
    EXPECT_EQ(bare.FilingStatus()->text(), "印章未备案\nnot found");
    // Index 3 is the second query's lookup, after its token request at index 2.
    EXPECT_NE(std::string(registry.server.Requests()[3].parsed.target()).find("&companyArnCode=&"), std::string::npos);
}

// A query that is never sent says why: no registry is named, or no client
// secret for it; a registry that is named but does not answer is a time-out.
TEST(CertDialog, ARegistryThatCannotBeAskedSaysWhy)
{
    const QString notConfigured = "未配置印章备案服务器\n无法查询备案信息，请联系管理员设置备案服务器及其客户端密钥...";
    const struct {
        const char *what;
        const char *unset;
        QString said;
    } cases[] = {
        {"no registry", "QEL_REGISTRY_SERVER", notConfigured},
        {"no client secret", "QEL_REGISTRY_SECRET_FILE", notConfigured},
        {"a registry that does not answer", nullptr, "服务器连接超时\n获取用户授权失败，请重试..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Registry per case, so each case changes one setting from the full set.
        Registry registry;
        if (c.unset)
            registry.env.unset(c.unset);
        else
            registry.env.set("QEL_REGISTRY_PORT", "1");
        CertDialog dialog(Seal("cn=张三,o=91370000MA3C5XYZ1K某某,c=CN"), "测试专用章", true);
        dialog.QueryFiling();
        EXPECT_EQ(dialog.FilingStatus()->text(), c.said);
        // In every case, including the time-out, the loopback server received nothing.
        EXPECT_TRUE(registry.server.Requests().empty());
    }
}
