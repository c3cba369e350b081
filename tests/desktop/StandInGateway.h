// A stand-in gateway for the desktop tests: the document service host on a
// loopback port with two software keys of the seal test kit (their seals
// with a red ring) and the login "admin" / "secret", whose key and signing
// commands answer from the seal library on those keys.
#pragma once

#include "Base64.h"
#include "Login.h"
#include "RunningService.h"
#include "SealLibrary.h"
#include "Tessra2.h"
#include "TestCertificate.h"
#include "png_fixture.h"
#include "temp_dir.h"

#include "KeyKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace desktop::test {

inline std::string Base64Of(const kit::Bytes &bytes)
{
    return Base64Encode(bytes.data(), bytes.size());
}

inline kit::Bytes Decoded(const char *text)
{
    return text ? Base64Decode(text).value_or(kit::Bytes{}) : kit::Bytes{};
}

// The stand-in's commands: the present keys, a key's seal opened with its
// PIN, and digests signed and verified by the seal library.
inline qel::service::Json ListKeys(qel::docservice::CommandCall &call)
{
    qel::service::Json reply = qel::docservice::new_reply(call.request);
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

inline qel::service::Json UnlockKey(qel::docservice::CommandCall &call)
{
    const char *serial = qel::service::get_string(call.request, "sn");
    const char *pin = qel::service::get_string(call.request, "pin");
    const auto key = serial ? call.service.keys->find(serial) : std::nullopt;
    if (!key || !pin || !SetKeyPassword(pin, serial))
        return qel::docservice::code_reply(call.request, 0);
    SealInfo info{};
    SealPicture picture{};
    if (!GetSealInfo(&info, serial) || !GetSealPicture(&picture, serial))
        return qel::docservice::code_reply(call.request, 0);
    std::string name(static_cast<size_t>(info.length), '\0');
    kit::Bytes bytes(static_cast<size_t>(picture.length));
    info.name = name.data();
    picture.data = bytes.data();
    if (!GetSealInfo(&info, serial) || !GetSealPicture(&picture, serial))
        return qel::docservice::code_reply(call.request, 0);
    const CertInfo &cert = key->cert;
    qel::service::Json reply = qel::docservice::code_reply(call.request, 1);
    cJSON_AddStringToObject(reply.get(), "sn", serial);
    cJSON_AddStringToObject(reply.get(), "sealName", name.c_str());
    cJSON_AddStringToObject(reply.get(), "image", Base64Of(bytes).c_str());
    cJSON_AddStringToObject(reply.get(), "cert",
                            Base64Of(kit::Bytes(cert.certificate, cert.certificate + cert.certificateLength)).c_str());
    cJSON_AddStringToObject(reply.get(), "subject", std::string(key->subject()).c_str());
    cJSON_AddStringToObject(reply.get(), "pk",
                            Base64Of(kit::Bytes(cert.publicKey, cert.publicKey + cert.publicKeyLength)).c_str());
    const int imageInfo[] = {picture.width, picture.height, 96};
    cJSON_AddItemToObject(reply.get(), "imageInfo", cJSON_CreateIntArray(imageInfo, 3));
    return reply;
}

inline qel::service::Json SignOnHash(qel::docservice::CommandCall &call)
{
    const char *serial = qel::service::get_string(call.request, "sn");
    const kit::Bytes digest = Decoded(qel::service::get_string(call.request, "hash"));
    char *signature = nullptr;
    int length = 0;
    if (!serial || !SetKeyPassword(qel::service::get_string(call.request, "pin"), serial) ||
        !GetSignatureFromHash(0, 0, nullptr, digest.data(), static_cast<int>(digest.size()), "All_File", &signature,
                              &length, serial) ||
        !signature)
        return qel::docservice::code_reply(call.request, 0);
    qel::service::Json reply = qel::docservice::code_reply(call.request, 1);
    cJSON_AddStringToObject(reply.get(), "signature",
                            Base64Encode(reinterpret_cast<unsigned char *>(signature), static_cast<size_t>(length)).c_str());
    cJSON_AddNumberToObject(reply.get(), "signatureLen", length);
    return reply;
}

inline qel::service::Json VerifyOnHash(qel::docservice::CommandCall &call)
{
    const kit::Bytes signature = Decoded(qel::service::get_string(call.request, "signature"));
    const kit::Bytes digest = Decoded(qel::service::get_string(call.request, "hash"));
    qel::service::Json reply = qel::docservice::code_reply(call.request, 1);
    cJSON_AddNumberToObject(reply.get(), "verify",
                            VerifySignFromHash(reinterpret_cast<const char *>(signature.data()),
                                               static_cast<int>(signature.size()), digest.data(),
                                               static_cast<int>(digest.size()), 1));
    return reply;
}

// A seal picture: a red ring on white, as PNG of some kilobytes (17 mm at
// 600 dpi), as scanned seals are.
inline kit::Bytes RedRing()
{
    constexpr int size = 400;
    std::vector<unsigned char> pixels(size * size * 3, 0xFF);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2, dy = y - size / 2, r = dx * dx + dy * dy;
            if (r > 170 * 170 && r < 190 * 190) {
                unsigned char *pixel = &pixels[(y * size + x) * 3];
                pixel[1] = pixel[2] = 0x20;
            }
        }
    size_t length = 0;
    unsigned char *png = encode_pixels_png(size, size, 3, pixels.data(), 96, &length);
    kit::Bytes bytes(png, png + length);
    std::free(png);
    return bytes;
}

// Two software keys of the world ("K0001", "K0002"), the stand-in gateway
// over them with the login "admin" / "secret".
struct StandInGateway {
    explicit StandInGateway(bool tls = false)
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
        }
        Start();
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
    // The service goes away with its keys.
    void Stop()
    {
        library.reset();
        service.reset();
    }

    kit::SealWorld world;
    kit::KeyStore store;
    std::vector<std::string> keyNames;
    qel::test::TempDir dir;
    qel::docservice::DocServiceSettings settings = qel::test::service_settings(dir);
    std::optional<qel::docservice::LoginCheck> login;
    std::optional<qel::test::RunningService> service;
    std::optional<qel::service::SealLibrary> library;
};

} // namespace desktop::test
