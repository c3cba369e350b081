// The seals of unattended batch runs on one software key: the seal library
// signs digests on the key and checks stored signatures, as the document
// service does for the gateway client. "Gateway down" makes every callback
// fail, as a lost connection does.
#pragma once

#include "BatchKeys.h"
#include "KeyKit.h"
#include "TemplateBuilder.h"
#include "records/CertInfo.h"

#include <filesystem>
#include <optional>
#include <string>

namespace desktop::test {

class SoftKeySeals : public BatchKeys, public SealRecordReader {
public:
    static constexpr const char *kSerial = "K0001";
    static constexpr const char *kSealName = "测试专用章";
    // A 40 mm seal prints 944 pixels wide at 600 dpi: 113 points.
    static constexpr unsigned kSealMm = 40;
    static constexpr int kSealPoints = 113;

    SoftKeySeals();
    ~SoftKeySeals() override;

    bool IsUnlocked(std::string_view seal_name) const override { return seal_name == kSealName; }
    std::optional<BatchSeal> Seal(std::string_view seal_name) override;
    std::unique_ptr<BatchBlock> Verification() override;
    std::optional<SealRecord> Read(const unsigned char *signature, size_t length) override;

    // A signing block for the key, as a caller of the core fills it.
    std::unique_ptr<BatchBlock> SigningBlock();

    const std::filesystem::path &Picture() const { return picture_; }
    const kit::SealWorld &World() const { return world_; }

    bool gatewayDown = false;
    bool failDigests = false; // the key answers length probes only
    int signatures = 0; // digests signed on the key, length probes included

private:
    kit::SealWorld world_;
    kit::KeyStore store_;
    CertInfo record_ = {};
    std::filesystem::path picture_;
};

} // namespace desktop::test
