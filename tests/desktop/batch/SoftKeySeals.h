// One software key with its seal, for batch runs as the gateway client
// makes them: the key's seal is unlocked in a seal list, and the client's
// connection is answered here as the document service answers it, by the
// seal library signing and checking digests on the key. "Gateway down"
// leaves every request unanswered, as a lost connection does. Blocks that
// go straight to the seal library serve as the reference signer.
#pragma once

#include "desktop/logic/batch/BatchKeys.h"
#include "desktop/logic/gateway/GatewayBatchKeys.h"
#include "desktop/logic/gateway/GatewayChannel.h"
#include "tests/seal/kit/KeyKit.h"
#include "desktop/logic/seals/SealList.h"
#include "seal/records/CertInfo.h"

#include <filesystem>
#include <memory>

namespace qel::desktop::test {

class SoftKeySeals : public GatewayChannel {
public:
    static constexpr const char *kSerial = "K0001";
    static constexpr const char *kSealName = "测试专用章";
    // A 40 mm seal prints 944 pixels wide at 600 dpi: 113 points.
    static constexpr unsigned kSealMm = 40;
    static constexpr int kSealPoints = 113;

    SoftKeySeals();
    ~SoftKeySeals() override;

    // The batch runs' seals: the seal list over this connection.
    BatchKeys &Keys() { return keys_; }
    const SealList &Seals() const { return list_; }

    // "ws_SignOnHash" and "ws_VerifyOnHash" on the key.
    qel::wire::Json Request(const cJSON &request, int timeout_ms) override;
    bool IsOk() const override { return true; }

    // Blocks of the seal library itself, as a caller of the core fills them.
    std::unique_ptr<BatchBlock> SigningBlock();
    std::unique_ptr<BatchBlock> Verification();

    const std::filesystem::path &Picture() const { return picture_; }
    const kit::SealWorld &World() const { return world_; }

    bool gatewayDown = false;
    bool failDigests = false; // the key answers length probes only

private:
    kit::SealWorld world_;
    kit::KeyStore store_;
    CertInfo record_ = {};
    std::filesystem::path picture_;
    SealList list_;
    GatewayBatchKeys keys_{list_, this};
};

} // namespace qel::desktop::test
