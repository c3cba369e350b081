// Software keys for the seal tool's tests: a seal world, a key store and the
// seal tool's session with the seal library, which closes first.
#pragma once

#include "tests/seal/kit/KeyKit.h"
#include "desktop/sealtool/SealLibrarySession.h"
#include "tests/support/png_fixture.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace qel::desktop::test {

// A small red seal picture as PNG bytes.
inline kit::Bytes RedSealPng(int size = 64)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 3);
    for (size_t k = 0; k < pixels.size(); k += 3) {
        pixels[k] = 0xD0;
        pixels[k + 1] = 0x10;
        pixels[k + 2] = 0x10;
    }
    size_t length = 0;
    unsigned char *png = encode_pixels_png(size, size, 3, pixels.data(), 96, &length);
    kit::Bytes bytes(png, png + length);
    std::free(png);
    return bytes;
}

class SoftKeys {
public:
    // A plugged key of the serial with the world's certificate and a seal
    // whose picture is the red PNG, unless setup says otherwise.
    std::string Provision(const std::string &serial, kit::KeySetup setup = {})
    {
        setup.serial = serial;
        if (!setup.seal) {
            kit::SealSpec seal = world.DefaultSealSpec();
            seal.pictureData = RedSealPng();
            setup.seal = world.Seal(seal);
        }
        return store.Provision(world, setup);
    }

    // The next key event within timeout.
    std::optional<KeyEvent> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto event = session.Take())
                return event;
            if (std::chrono::steady_clock::now() >= end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    kit::SealWorld world;
    kit::KeyStore store;
    SealLibrarySession session;
};

} // namespace qel::desktop::test
