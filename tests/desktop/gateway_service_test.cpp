// The gateway client against the document service host on a loopback port,
// through the client library, with software keys: a stand-in gateway whose
// key and signing commands answer from the seal library on those keys.
// Logging in, the seals of the keys, plugs and pulls, a stopped service,
// TLS, and PDF and OFD documents signed through the client and the service
// that verify with the document core and with OpenSSL.
#include "Base64.h"
#include "GatewayClient.h"
#include "GatewaySigning.h"
#include "Login.h"
#include "RunningService.h"
#include "SealLibrary.h"
#include "Tessra2.h"
#include "TestCertificate.h"
#include "UKeyTransport.h"
#include "Utf8Text.h"
#include "png_fixture.h"
#include "scoped_environment.h"
#include "temp_dir.h"

#include "DocumentSigning.h"
#include "FakeHost.h"
#include "KeyKit.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include <chrono>
#include <thread>

using namespace desktop;
using namespace desktop::test;
using namespace std::chrono_literals;
using kit::Bytes;
using qel::service::Json;
using qel::service::get_string;

namespace {

std::string Base64Of(const Bytes &bytes)
{
    return Base64Encode(bytes.data(), bytes.size());
}

Bytes Decoded(const char *text)
{
    return text ? Base64Decode(text).value_or(Bytes{}) : Bytes{};
}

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

// The stand-in's commands: the present keys, a key's seal opened with its
// PIN, and digests signed and verified by the seal library.
Json ListKeys(qel::docservice::CommandCall &call)
{
    Json reply = qel::docservice::new_reply(call.request);
    cJSON *list = cJSON_AddArrayToObject(reply.get(), "list");
    int count = 0;
    while (const auto key = call.service.keys->present(count)) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "sealSubject", std::string(key->subject()).c_str());
        cJSON_AddStringToObject(item, "sn", std::string(key->serial()).c_str());
        cJSON_AddItemToArray(list, item);
        ++count;
    }
    cJSON_AddNumberToObject(reply.get(), "code", count);
    return reply;
}

Json UnlockKey(qel::docservice::CommandCall &call)
{
    const char *serial = get_string(call.request, "sn");
    const char *pin = get_string(call.request, "pin");
    const auto key = serial ? call.service.keys->find(serial) : std::nullopt;
    if (!key || !pin || !SetKeyPassword(pin, serial))
        return qel::docservice::code_reply(call.request, 0);
    SealInfo info{};
    SealPicture picture{};
    if (!GetSealInfo(&info, serial) || !GetSealPicture(&picture, serial))
        return qel::docservice::code_reply(call.request, 0);
    std::string name(static_cast<size_t>(info.length), '\0');
    Bytes bytes(static_cast<size_t>(picture.length));
    info.name = name.data();
    picture.data = bytes.data();
    if (!GetSealInfo(&info, serial) || !GetSealPicture(&picture, serial))
        return qel::docservice::code_reply(call.request, 0);
    const CertInfo &cert = key->cert;
    Json reply = qel::docservice::code_reply(call.request, 1);
    cJSON_AddStringToObject(reply.get(), "sn", serial);
    cJSON_AddStringToObject(reply.get(), "sealName", name.c_str());
    cJSON_AddStringToObject(reply.get(), "image", Base64Of(bytes).c_str());
    cJSON_AddStringToObject(reply.get(), "cert",
                            Base64Of(Bytes(cert.certificate, cert.certificate + cert.certificateLength)).c_str());
    cJSON_AddStringToObject(reply.get(), "subject", std::string(key->subject()).c_str());
    cJSON_AddStringToObject(reply.get(), "pk",
                            Base64Of(Bytes(cert.publicKey, cert.publicKey + cert.publicKeyLength)).c_str());
    const int imageInfo[] = {picture.width, picture.height, 96};
    cJSON_AddItemToObject(reply.get(), "imageInfo", cJSON_CreateIntArray(imageInfo, 3));
    return reply;
}

Json SignOnHash(qel::docservice::CommandCall &call)
{
    const char *serial = get_string(call.request, "sn");
    const Bytes digest = Decoded(get_string(call.request, "hash"));
    char *signature = nullptr;
    int length = 0;
    if (!serial || !SetKeyPassword(get_string(call.request, "pin"), serial) ||
        !GetSignatureFromHash(0, 0, nullptr, digest.data(), static_cast<int>(digest.size()), "All_File", &signature,
                              &length, serial) ||
        !signature)
        return qel::docservice::code_reply(call.request, 0);
    Json reply = qel::docservice::code_reply(call.request, 1);
    cJSON_AddStringToObject(reply.get(), "signature",
                            Base64Encode(reinterpret_cast<unsigned char *>(signature), static_cast<size_t>(length)).c_str());
    cJSON_AddNumberToObject(reply.get(), "signatureLen", length);
    return reply;
}

Json VerifyOnHash(qel::docservice::CommandCall &call)
{
    const Bytes signature = Decoded(get_string(call.request, "signature"));
    const Bytes digest = Decoded(get_string(call.request, "hash"));
    Json reply = qel::docservice::code_reply(call.request, 1);
    cJSON_AddNumberToObject(reply.get(), "verify",
                            VerifySignFromHash(reinterpret_cast<const char *>(signature.data()),
                                               static_cast<int>(signature.size()), digest.data(),
                                               static_cast<int>(digest.size()), 1));
    return reply;
}

// A seal picture: a red ring on white, as PNG.
Bytes RedRing()
{
    constexpr int size = 64;
    std::vector<unsigned char> pixels(size * size * 3, 0xFF);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2, dy = y - size / 2, r = dx * dx + dy * dy;
            if (r > 24 * 24 && r < 30 * 30) {
                unsigned char *pixel = &pixels[(y * size + x) * 3];
                pixel[1] = pixel[2] = 0x20;
            }
        }
    size_t length = 0;
    unsigned char *png = encode_pixels_png(size, size, 3, pixels.data(), 96, &length);
    Bytes bytes(png, png + length);
    std::free(png);
    return bytes;
}

// The parts of a stored seal signature that its signer signed: the DER of
// its first element, and the SM2 value of its last BIT STRING.
struct SignedParts {
    Bytes toSign, value;
};

SignedParts SplitSignature(const Bytes &der)
{
    SignedParts parts;
    const unsigned char *at = der.data();
    long length = 0;
    int tag = 0, cls = 0;
    if (ASN1_get_object(&at, &length, &tag, &cls, static_cast<long>(der.size())) & 0x80 || tag != V_ASN1_SEQUENCE)
        return parts;
    const unsigned char *end = at + length;
    bool first = true;
    while (at < end) {
        const unsigned char *element = at;
        if (ASN1_get_object(&at, &length, &tag, &cls, end - at) & 0x80)
            return {};
        if (first)
            parts.toSign.assign(element, at + length);
        else if (tag == V_ASN1_BIT_STRING && length > 1)
            parts.value.assign(at + 1, at + length);
        first = false;
        at += length;
    }
    return parts;
}

// Two software keys of the world, the stand-in gateway over them with the
// login "admin" / "secret", and a client of it.
struct Gateway {
    explicit Gateway(bool tls = false)
    {
        kit::SealSpec seal = world.DefaultSealSpec();
        seal.pictureData = RedRing();
        for (const char *serial : {"K0001", "K0002"}) {
            kit::KeySetup setup;
            setup.serial = serial;
            setup.seal = world.Seal(seal);
            keyNames.push_back(store.Provision(world, setup));
        }
        settings.login_file = dir.file("service.login");
        std::string problem;
        EXPECT_TRUE(qel::docservice::write_login_file(settings.login_file, "admin", "secret", problem)) << problem;
        login.emplace(*qel::docservice::LoginCheck::load(settings.login_file, problem));
        if (tls) {
            settings.ssl = true;
            settings.certificate = dir.file("service.crt");
            settings.key = dir.file("service.key");
            qel::test::write_test_certificate(settings.certificate, settings.key);
            client.settings.gatewaySsl = true;
        }
        Start();
        client.settings.jobMode = true;
        client.settings.gatewayPort = service->port();
        client.settings.gatewayUser = "admin";
        client.settings.gatewayPassword.Assign("secret");
    }

    void Start()
    {
        service.emplace(settings,
                        qel::test::commands_with({{"ws_ListUKey", ListKeys},
                                                  {"ws_GetUKey", UnlockKey},
                                                  {"ws_SignOnHash", SignOnHash},
                                                  {"ws_VerifyOnHash", VerifyOnHash}}),
                        &*login);
        library.emplace(service->keys());
        ASSERT_TRUE(library->ready());
    }

    struct Client {
        ClientSettings settings;
        UKeyTransport transport;
        CoreSealImaging imaging;
        FakeHost host;
        int64_t now = 0;
    };

    // The client, made at first use.
    GatewayClient &Desktop()
    {
        if (!desktop)
            desktop = std::make_unique<GatewayClient>(GatewayClient::Parts{
                client.settings, nullptr, client.transport, client.imaging, TempFolder(dir.path()), client.host,
                client.host, [this] { return client.now; }});
        return *desktop;
    }
    std::string Listed()
    {
        std::string serials;
        for (size_t k = 0; k < desktop->Seals().Count(); ++k)
            serials += std::string(k ? " " : "") + std::string(FieldText(desktop->Seals().At(k).info.sn));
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

    kit::SealWorld world;
    kit::KeyStore store;
    std::vector<std::string> keyNames;
    qel::test::TempDir dir;
    qel::docservice::DocServiceSettings settings = qel::test::service_settings(dir);
    std::optional<qel::docservice::LoginCheck> login;
    std::optional<qel::test::RunningService> service;
    std::optional<qel::service::SealLibrary> library;
    Client client;
    std::unique_ptr<GatewayClient> desktop;
};

} // namespace

TEST(GatewayService, LoginTable)
{
    Gateway gateway;
    struct Case {
        const char *what;
        std::function<void(ClientSettings &)> change;
        std::string warning;
    } cases[] = {
        {"wrong password", [](ClientSettings &s) { s.gatewayPassword.Assign("wrong"); }, "警告|登陆用户名密码错误！"},
        {"closed port", [](ClientSettings &s) { s.gatewayPort = 1; },
         "警告|连接失败，签验网关的网络地址(127.0.0.1)或端口(1)可能错误！"},
        {"right password", [](ClientSettings &) {}, ""},
    };
    gateway.client.host.pins = {}; // every PIN dialog cancelled: no seal listed
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientSettings saved = gateway.client.settings;
        c.change(gateway.client.settings);
        gateway.client.host.warnings.clear();
        gateway.desktop.reset();
        gateway.Desktop().Login();
        EXPECT_EQ(gateway.client.host.warnings,
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        gateway.client.settings = saved;
    }
    EXPECT_TRUE(gateway.Desktop().Session().Connected());
}

TEST(GatewayService, TheSealsOfTheKeysAreUnlockedWithTheirPins)
{
    Gateway gateway;
    gateway.client.host.pins = {{"K0001", kit::kKeyPin}, {"K0002", ""}};
    GatewayClient &desktop = gateway.Desktop();
    desktop.Login();
    EXPECT_TRUE(gateway.client.host.warnings.empty());
    ASSERT_EQ(gateway.Listed(), "K0001");
    const SealListItem &seal = desktop.Seals().At(0);
    EXPECT_EQ(seal.displayName, kit::SealSpec{}.name);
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
    gateway.client.host.pins = {{"K0001", kit::kKeyPin}, {"K0002", kit::kKeyPin}};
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
    gateway.client.host.pins = {{"K0001", kit::kKeyPin}, {"K0002", kit::kKeyPin}};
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
    EXPECT_EQ(gateway.client.host.warnings, std::vector<std::string>{"警告|服务器连接中断......"});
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
    ASSERT_EQ(gateway.client.host.warnings.size(), 1u);
    EXPECT_NE(gateway.client.host.warnings[0].find("连接失败"), std::string::npos);
    EXPECT_FALSE(desktop.Session().Connected());

    environment.set("QEL_DOCSERVICE_CA_FILE", gateway.settings.certificate.string());
    gateway.client.host.warnings.clear();
    gateway.client.host.pins = {{"K0001", kit::kKeyPin}};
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
    gateway.client.host.pins = {{"K0001", kit::kKeyPin}};
    GatewayClient &desktop = gateway.Desktop();
    desktop.Login();
    ASSERT_EQ(gateway.Listed(), "K0001");
    GatewaySigner signer{desktop.Session(), desktop.Seals()};
    signer_params params = GatewaySignerParams(signer, "K0001", kit::kKeyPin);

    const auto signatures = SignPdfAndOfd(gateway.dir, params);
    ASSERT_EQ(signatures.size(), 2u);
    for (const Bytes &stored : signatures) {
        const SignedParts parts = SplitSignature(stored);
        ASSERT_FALSE(parts.toSign.empty());
        EXPECT_TRUE(gateway.world.signerKey.verify_message(parts.toSign, kit::MinimalSignatureDer(parts.value)))
            << "OpenSSL";
    }
}
