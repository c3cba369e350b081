// The gateway client against the document service host on a loopback port,
// through the client library, with software keys: a stand-in gateway whose
// key and signing commands answer from the seal library on those keys.
// Logging in, the seals of the keys, plugs and pulls, a stopped service,
// TLS, and PDF and OFD documents signed through the client and the service
// that verify with the document core and with OpenSSL.
#include "desktop/logic/gateway/GatewayClient.h"
#include "desktop/logic/gateway/GatewaySealKeys.h"
#include "desktop/logic/gateway/GatewaySigning.h"
#include "desktop/logic/gateway/UKeyTransport.h"
#include "wire/Utf8Text.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/seal_signature_check.h"

#include "DocumentSigning.h"
#include "FakeHost.h"
#include "StandInGateway.h"

#include "standins/softkey/store/KeyStore.h"

#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

using namespace qel::desktop;
using namespace qel::desktop::test;
using namespace std::chrono_literals;
using qel::kit::Bytes;

namespace {

bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The stand-in gateway and a client of it.
struct Gateway : StandInGateway {
    explicit Gateway(bool tls = false) : StandInGateway(tls)
    {
        client.settings.gatewaySsl = tls;
        client.settings.jobMode = true;
        client.settings.gatewayPort = service->port();
        client.settings.gatewayUser = "admin";
        client.settings.gatewayPassword.assign("secret");
    }

    struct Client {
        GatewayClientSettings settings;
        UKeyTransport transport;
        CoreSealImaging imaging;
        FakeHost host;
        int64_t now = 0;
    };

    // The client, made at first use.
    GatewayClient &Desktop()
    {
        if (!desktop)
            desktop = std::make_unique<GatewayClient>(GatewayClient::Parts{client.settings, nullptr, client.transport,
                                                                           client.imaging, TempFolder(dir.path()),
                                                                           client.host, client.host,
                                                                           [this] { return client.now; }});
        return *desktop;
    }
    std::string Listed()
    {
        std::string serials;
        for (size_t k = 0; k < desktop->Seals().Count(); ++k)
            serials += std::string(k ? " " : "") + std::string(qel::wire::field_text(desktop->Seals().At(k).info.sn));
        return serials;
    }
    void TickUntil(const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end) {
            desktop->Tick();
            std::this_thread::sleep_for(5ms);
        }
    }

    Client client;
    std::unique_ptr<GatewayClient> desktop;
};

// The tries the software key has left for its PIN.
int TriesLeft(const qel::kit::KeyStore &store, const std::string &name)
{
    int left = -1;
    qel::softkey::ForEachField(qel::softkey::KeyFolder(store.Folder(), name).Pin(),
                               [&](std::string_view field, std::string_view value) {
                                   if (field == "retries")
                                       left = std::stoi(std::string(value));
                               });
    return left;
}

} // namespace

// Each way a login fails says its cause: SSL asked of a plain gateway and
// a TLS gateway asked without it are told apart from a closed port.
TEST(GatewayService, LoginTable)
{
    struct Case {
        const char *what;
        bool tls; // the gateway speaks TLS
        std::function<void(GatewayClientSettings &)> change;
        std::string warning;
    } cases[] = {
        {"wrong password", false, [](GatewayClientSettings &s) { s.gatewayPassword.assign("wrong"); },
         "警告|登录用户名密码错误！"},
        {"closed port", false, [](GatewayClientSettings &s) { s.gatewayPort = 1; },
         "警告|连接失败，签验网关的网络地址(127.0.0.1)或端口(1)可能错误，或签验网关服务没有运行！"},
        {"SSL against a plain gateway", false, [](GatewayClientSettings &s) { s.gatewaySsl = true; },
         "警告|签验网关没有启用SSL（加密连接）：请取消勾选“SSL”后重新登录。"},
        {"right password", false, [](GatewayClientSettings &) {}, ""},
        {"no SSL against a TLS gateway", true, [](GatewayClientSettings &s) { s.gatewaySsl = false; },
         "警告|签验网关只接受SSL（加密连接）：请勾选“SSL”后重新登录。"},
        {"SSL against a TLS gateway", true, [](GatewayClientSettings &) {}, ""},
    };
    qel::test::ScopedEnvironment environment;
    std::optional<Gateway> gateway; // the seal library serves one at a time
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!gateway || gateway->settings.tls != c.tls) {
            gateway.reset();
            gateway.emplace(c.tls);
            environment.set("QEL_DOCSERVICE_CA_FILE", gateway->settings.certificate.string());
        }
        gateway->client.host.pins = {{"K0001", qel::kit::kKeyPin}, {"K0002", qel::kit::kKeyPin}};
        GatewayClientSettings saved = gateway->client.settings;
        c.change(gateway->client.settings);
        gateway->client.host.warnings.clear();
        gateway->desktop.reset();
        gateway->Desktop().Login();
        EXPECT_EQ(gateway->client.host.warnings,
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        EXPECT_EQ(gateway->Desktop().Session().Connected(), c.warning.empty());
        gateway->client.settings = saved;
    }
}

TEST(GatewayService, TheSealsOfTheKeysAreUnlockedWithTheirPins)
{
    Gateway gateway;
    gateway.client.host.pins = {{"K0001", qel::kit::kKeyPin}, {"K0002", ""}};
    GatewayClient &desktop = gateway.Desktop();
    desktop.Login();
    EXPECT_TRUE(gateway.client.host.warnings.empty());
    ASSERT_EQ(gateway.Listed(), "K0001");
    const SealListItem &seal = desktop.Seals().At(0);
    EXPECT_EQ(seal.displayName, qel::kit::SealSpec{}.name);
    EXPECT_EQ(seal.info.pkLen, 65);
    const auto point = gateway.world.signerKey.public_key();
    EXPECT_EQ(Bytes(seal.info.pk, seal.info.pk + 65), Bytes(point.begin(), point.end()));
    EXPECT_NE(std::string(seal.info.subject).find("cn="), std::string::npos);
    EXPECT_GT(seal.info.certLen, 0);
    EXPECT_EQ(seal.icon.width, 96);
    EXPECT_TRUE(std::filesystem::exists(seal.picturePath));

    // A wrong PIN opens nothing.
    gateway.client.host.pins = {{"K0002", "00000000"}};
    desktop.OnNewKeySeal("K0002", "cn=x", false);
    EXPECT_EQ(gateway.Listed(), "K0001");
}

TEST(GatewayService, PluggedAndPulledKeysReachTheList)
{
    Gateway gateway;
    gateway.client.host.pins = {{"K0001", qel::kit::kKeyPin}, {"K0002", qel::kit::kKeyPin}};
    gateway.store.Pull(gateway.keyNames[1]);
    GatewayClient &desktop = gateway.Desktop();
    ASSERT_TRUE(WaitFor([&] { return gateway.service->keys().count() == 1; }));
    desktop.Login();
    ASSERT_EQ(gateway.Listed(), "K0001");

    gateway.store.Plug(gateway.keyNames[1]);
    gateway.TickUntil([&] { return gateway.Listed() == "K0002 K0001"; });
    EXPECT_EQ(gateway.Listed(), "K0002 K0001");
    gateway.store.Pull(gateway.keyNames[0]);
    gateway.TickUntil([&] { return gateway.Listed() == "K0002"; });
    EXPECT_EQ(gateway.Listed(), "K0002");
    EXPECT_TRUE(gateway.client.host.warnings.empty());
}

TEST(GatewayService, AStoppedServiceIsToldOnceAndEmptiesTheList)
{
    Gateway gateway;
    gateway.client.host.pins = {{"K0001", qel::kit::kKeyPin}, {"K0002", qel::kit::kKeyPin}};
    GatewayClient &desktop = gateway.Desktop();
    desktop.Login();
    ASSERT_EQ(gateway.Listed(), "K0002 K0001");
    gateway.library.reset();
    gateway.service.reset();
    ASSERT_TRUE(WaitFor([&] { return !desktop.Session().IsOk(); }));
    gateway.client.now = 5001;
    for (int tick = 0; tick < 5; ++tick) {
        desktop.Tick();
        gateway.client.now += 1000;
    }
    EXPECT_EQ(gateway.client.host.warnings,
              std::vector<std::string>{"警告|服务器连接中断......\n签验网关恢复后，请点击“我的”重新登录。"});
    EXPECT_EQ(gateway.Listed(), "");
    EXPECT_FALSE(desktop.Session().Connected());
}

TEST(GatewayService, OverTlsTheServiceCertificateMustBeTrusted)
{
    Gateway gateway(true);
    qel::test::ScopedEnvironment environment;
    environment.unset("QEL_DOCSERVICE_CA_FILE");
    environment.unset("QEL_DOCSERVICE_PINNED_CERT");
    GatewayClient &desktop = gateway.Desktop();
    desktop.Login();
    EXPECT_EQ(gateway.client.host.warnings,
              std::vector<std::string>{
                  "警告|无法与签验网关建立SSL连接：签验网关的证书不受本机信任，请联系签验网关的管理员。"});
    EXPECT_FALSE(desktop.Session().Connected());

    environment.set("QEL_DOCSERVICE_CA_FILE", gateway.settings.certificate.string());
    gateway.client.host.warnings.clear();
    gateway.client.host.pins = {{"K0001", qel::kit::kKeyPin}};
    desktop.Login();
    EXPECT_TRUE(gateway.client.host.warnings.empty());
    EXPECT_EQ(gateway.Listed(), "K0001");
}

// A PDF and an OFD signed through the callbacks, the client library, the
// service and the key; verified by the document core through the service,
// and the seal signature's SM2 value by OpenSSL against the signer's key.
TEST(GatewayService, DocumentsSignedThroughTheServiceVerifyWithTheCoreAndOpenSsl)
{
    Gateway gateway;
    gateway.client.host.pins = {{"K0001", qel::kit::kKeyPin}};
    GatewayClient &desktop = gateway.Desktop();
    desktop.Login();
    ASSERT_EQ(gateway.Listed(), "K0001");
    GatewaySigner signer{desktop.Session(), desktop.Seals()};
    signer_params params = GatewaySignerParams(signer, "K0001", qel::kit::kKeyPin);

    const auto signatures = SignPdfAndOfd(gateway.dir, params);
    ASSERT_EQ(signatures.size(), 2u);
    for (const Bytes &stored : signatures) {
        const qel::test::SignedParts parts = qel::test::split_seal_signature(stored);
        ASSERT_FALSE(parts.toSign.empty());
        EXPECT_TRUE(gateway.world.signerKey.verify_message(parts.toSign, qel::kit::MinimalSignatureDer(parts.value)))
            << "OpenSSL";
    }
}

// A seal that cannot be unlocked, or cannot sign, says why: a wrong PIN
// (the key spends a try on each request), a service without trust roots
// (with the right PIN), a service that is gone; three different messages.
TEST(GatewayService, EachFailureOfASealHasItsOwnCause)
{
    const struct Case {
        const char *what;
        std::function<void(Gateway &)> make;
        const char *pin;
        SealFailure failure;
        int triesSpent;
        std::string said;
    } cases[] = {
        {"wrong PIN", [](Gateway &) {}, "87654321", SealFailure::wrongPin, 2,
         "UKey密码未被接受！\r\n密码错误，还可尝试9次，请重新输入......"},
        {"no trust roots",
         [](Gateway &g) {
             for (const auto &root : std::filesystem::directory_iterator(g.world.TrustFolder()))
                 std::filesystem::remove(root.path());
         },
         qel::kit::kKeyPin, SealFailure::sealNotTrusted, 0,
         "电子印章验证不通过！\r\n电子印章或其证书不受信任，请检查根证书的配置......"},
        {"service gone", [](Gateway &g) { g.Stop(); }, qel::kit::kKeyPin, SealFailure::connectionLost, 0,
         "与签验网关的连接已中断，请点击“我的”重新登录......"},
    };
    std::set<std::string> said;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Gateway gateway;
        gateway.client.host.pins = {}; // the login's PIN dialogs are cancelled
        gateway.Desktop().Login();
        GatewaySession &session = gateway.Desktop().Session();
        ASSERT_TRUE(session.Connected());
        const int triesBefore = TriesLeft(gateway.store, gateway.keyNames[0]);
        c.make(gateway);
        ASSERT_TRUE(WaitFor([&] { return session.IsOk() == (c.failure != SealFailure::connectionLost); }));

        const UnlockOutcome outcome = GatewaySealKeys(session).Unlock("K0001", c.pin);
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.failure, c.failure);
        const SealFailureMessage message = UnlockFailureMessage(outcome.failure, outcome.detail);
        EXPECT_EQ(message.text, c.said);
        said.insert(message.text);

        GatewaySigner signer{session, gateway.Desktop().Seals()};
        const signer_params block = GatewaySignerParams(signer, "K0001", c.pin);
        const unsigned char digest[32] = {0x5A};
        unsigned char *signature = nullptr;
        int length = 0;
        EXPECT_EQ(block.sign_digest(block.user_data, "K0001", c.pin, digest, 32, "All_File", &signature, &length), 0);
        std::free(signature);
        EXPECT_EQ(signer.failure, c.failure);
        EXPECT_EQ(triesBefore - TriesLeft(gateway.store, gateway.keyNames[0]), c.triesSpent);
    }
    EXPECT_EQ(said.size(), 3u);
}

// A key down to the tries the service keeps takes the PIN the person types
// into the PIN dialog once it was plugged in again, and never one a signing
// request carries.
TEST(GatewayService, OnlyThePinDialogGivesAKeyItsLastTries)
{
    qel::test::ScopedEnvironment env;
    env.set("QEL_PIN_TRIES_KEPT", "9");
    Gateway gateway;
    gateway.client.host.pins = {};
    gateway.Desktop().Login();
    GatewaySession &session = gateway.Desktop().Session();
    ASSERT_TRUE(session.Connected());
    EXPECT_EQ(GatewaySealKeys(session).Unlock("K0001", "87654321").failure, SealFailure::wrongPin);
    ASSERT_EQ(TriesLeft(gateway.store, gateway.keyNames[0]), 9);

    GatewaySigner signer{session, gateway.Desktop().Seals()};
    const signer_params block = GatewaySignerParams(signer, "K0001", qel::kit::kKeyPin);
    const unsigned char digest[32] = {0x5A};
    unsigned char *signature = nullptr;
    int length = 0;
    EXPECT_EQ(block.sign_digest(block.user_data, "K0001", qel::kit::kKeyPin, digest, 32, "All_File", &signature,
                                &length),
              0);
    std::free(signature);
    ASSERT_EQ(signer.failure, SealFailure::pinPromptOnly);
    EXPECT_EQ(SigningFailureCause(*signer.failure, signer.failureDetail, SealStep::place),
              "UKey仅剩9次尝试机会，为防止锁定，只接受在密码框中输入的密码：请拔出UKey并重新插入，"
              "在弹出的密码框中输入密码后再盖章......");
    EXPECT_EQ(GatewaySealKeys(session).Unlock("K0001", qel::kit::kKeyPin).failure, SealFailure::pinHeld)
        << "not before the key is plugged in again";
    EXPECT_EQ(TriesLeft(gateway.store, gateway.keyNames[0]), 9);

    gateway.store.Pull(gateway.keyNames[0]);
    ASSERT_TRUE(WaitFor([&] { return !gateway.service->keys().find("K0001"); }));
    gateway.store.Plug(gateway.keyNames[0]);
    ASSERT_TRUE(WaitFor([&] { return gateway.service->keys().find("K0001").has_value(); }));
    EXPECT_TRUE(GatewaySealKeys(session).Unlock("K0001", qel::kit::kKeyPin));
    EXPECT_EQ(TriesLeft(gateway.store, gateway.keyNames[0]), 10);
}

// Wrong PINs through the client: each says the tries the key has left; after
// three the service pauses the key's PINs, and the right one is told how
// long to wait, not that it is wrong or that the key is gone.
TEST(GatewayService, WrongPinsPauseTheKeyAndTheClientSaysHowLongToWait)
{
    Gateway gateway;
    gateway.client.host.pins = {};
    gateway.Desktop().Login();
    GatewaySession &session = gateway.Desktop().Session();
    ASSERT_TRUE(session.Connected());
    for (int left = 9; left >= 7; --left) {
        const UnlockOutcome wrong = GatewaySealKeys(session).Unlock("K0001", "87654321");
        EXPECT_EQ(wrong.failure, SealFailure::wrongPin);
        EXPECT_EQ(UnlockFailureMessage(wrong.failure, wrong.detail).text,
                  "UKey密码未被接受！\r\n密码错误，还可尝试" + std::to_string(left) + "次，请重新输入......");
    }
    const UnlockOutcome paused = GatewaySealKeys(session).Unlock("K0001", qel::kit::kKeyPin);
    EXPECT_EQ(paused.failure, SealFailure::pinPaused);
    EXPECT_GT(paused.detail.waitSeconds, 100);
    EXPECT_LE(paused.detail.waitSeconds, 120);
    EXPECT_EQ(UnlockFailureMessage(paused.failure, paused.detail).text,
              "UKey密码未被接受！\r\n密码错误次数过多，请等待" + std::to_string(paused.detail.waitSeconds) +
                  "秒后重试，或拔出UKey并重新插入后立即重试......");
    EXPECT_EQ(TriesLeft(gateway.store, gateway.keyNames[0]), 7);
}
