// Turning a seal picture into what the seal list shows: the picture with
// white made transparent, written to a file, and an icon of that file.
#ifndef QEL_DESKTOP_SEAL_IMAGING_H
#define QEL_DESKTOP_SEAL_IMAGING_H

#include "SealList.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace qel::desktop {

class SealImaging {
public:
    virtual ~SealImaging() = default;
    virtual bool WriteTransparentPng(const std::vector<unsigned char> &picture, const std::filesystem::path &path) = 0;
    // Nothing when the file is no picture.
    virtual std::optional<SealIcon> MakeIcon(const std::filesystem::path &png, int width, int height) = 0;
};

// Through the document libraries.
class CoreSealImaging : public SealImaging {
public:
    bool WriteTransparentPng(const std::vector<unsigned char> &picture, const std::filesystem::path &path) override;
    std::optional<SealIcon> MakeIcon(const std::filesystem::path &png, int width, int height) override;
};

} // namespace qel::desktop

#endif
