// A stand-in gateway for the desktop tests: the document service on a
// loopback port with two software keys of the seal test kit (their seals
// with a red ring) and the login "admin" / "secret"; its own key and signing
// commands answer from the seal library on those keys.
#pragma once

#include "services/docservice/Login.h"
#include "tests/services/docservice/RunningService.h"
#include "services/keys/SealLibrary.h"
#include "tests/services/support/TestCertificate.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"

#include "tests/seal/kit/KeyKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qel::desktop::test {

// A seal picture: a red ring on white, as PNG of some kilobytes, as scanned
// seals are.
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

// Two software keys of the world ("K0001", "K0002") whose seals are 40 mm
// wide, the stand-in gateway over them with the login "admin" / "secret".
struct StandInGateway {
    static constexpr unsigned char kSealMillimetres = 40;

    explicit StandInGateway(bool tls = false)
    {
        kit::SealSpec seal = world.DefaultSealSpec();
        seal.pictureData = RedRing();
        seal.width = seal.height = {kSealMillimetres};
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
            settings.tls = true;
            settings.certificate = dir.file("service.crt");
            settings.key = dir.file("service.key");
            qel::test::write_test_certificate(settings.certificate, settings.key);
        }
        Start();
    }

    void Start()
    {
        service.emplace(settings, qel::docservice::document_service_commands(), &*login);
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
    std::optional<qel::services::SealLibrary> library;
};

} // namespace qel::desktop::test
