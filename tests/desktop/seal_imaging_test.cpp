#include "desktop/logic/seals/SealImaging.h"

#include "tests/support/png_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace qel::desktop {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The transparent picture lands at the UTF-8 path it is given, whatever the
// core's ANSI charset, even one that cannot hold the name: white is keyed
// out, the seal's red kept.
TEST(CoreSealImaging, TransparentPictureWrittenAtANonAsciiPath)
{
    // A white picture with one red pixel in the middle.
    std::vector<unsigned char> rgb(3 * 3 * 3, 0xFF);
    rgb[4 * 3 + 1] = rgb[4 * 3 + 2] = 0;
    size_t length = 0;
    const std::unique_ptr<unsigned char, decltype(&std::free)> png(encode_pixels_png(3, 3, 3, rgb.data(), 0, &length),
                                                                   &std::free);
    ASSERT_TRUE(png);
    const std::vector<unsigned char> picture(png.get(), png.get() + length);

    // 合同 and U+20000, which GBK lacks and GB18030 holds.
    const std::string name = "\xe5\x90\x88\xe5\x90\x8c\xf0\xa0\x80\x80";
    for (const char *charset : {"GB18030", "GBK"}) {
        SCOPED_TRACE(charset);
        qel::test::TempDir dir;
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder);
        qel::test::ScopedEnvironment environment;
        environment.set("QEL_ANSI_CHARSET", charset);
        CoreSealImaging imaging;
        ASSERT_TRUE(imaging.WriteTransparentPng(picture, folder / (name + ".png")));

        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "nothing written under another name";
        const std::vector<unsigned char> written = ReadAll(folder / (name + ".png"));
        int width = 0, height = 0;
        const std::unique_ptr<unsigned char, decltype(&std::free)> rgba(decode_png_rgba(written.data(), written.size(),
                                                                                        &width, &height),
                                                                        &std::free);
        ASSERT_TRUE(rgba);
        ASSERT_EQ(width, 3);
        ASSERT_EQ(height, 3);
        EXPECT_EQ(rgba.get()[3], 0) << "white is transparent";
        EXPECT_EQ(rgba.get()[4 * 4 + 0], 0xFF);
        EXPECT_EQ(rgba.get()[4 * 4 + 1], 0);
        EXPECT_EQ(rgba.get()[4 * 4 + 3], 0xFF) << "the seal's red stays";
    }
}

} // namespace
} // namespace qel::desktop
