/*
 * Carries out seal imaging through the document library and the viewer DLL. A picture is written
 * as a PNG with the colour kWhite made transparent. The viewer then builds an icon from that file,
 * and its pixels are copied out before the viewer's block is freed.
 */
#include "SealImaging.h"

#include "viewer/include/VelinDLL.h"
#include "coreface/CoreDocument.h"

#include <cstdlib>

namespace qel::desktop {

namespace {
constexpr int kWhite = 0xFFFFFF;
}

bool CoreSealImaging::WriteTransparentPng(const std::vector<unsigned char> &picture, const std::filesystem::path &path)
{
    return qel::coreface::write_alpha_png(picture, kWhite, path);
}

std::optional<SealIcon> CoreSealImaging::MakeIcon(const std::filesystem::path &png, int width, int height)
{
    // Asks the viewer for an icon of the file at the given size. A null result means no icon could
    // be made, and the caller treats that as an unusable picture.
    viewer_icon *made = VelinDllCreateIcon(nullptr, png.c_str(), width, height, 0, 0);
    if (!made)
        return std::nullopt;
    SealIcon icon;
    icon.width = made->width;
    icon.height = made->height;
    // Copies width × height × 4 bytes, four per pixel; a 96×96 icon gives 36864 bytes.
    icon.bgra.assign(made->pixels, made->pixels + static_cast<size_t>(made->width) * made->height * 4);
    std::free(made);
    return icon;
}

} // namespace qel::desktop
