// The seals of batch runs in the gateway client: the unlocked seals of its
// seal list, each signing through a batch record over the client's
// connection, and a record without key or PIN for verification.
#ifndef QEL_DESKTOP_GATEWAY_BATCH_KEYS_H
#define QEL_DESKTOP_GATEWAY_BATCH_KEYS_H

#include "desktop/logic/batch/BatchKeys.h"
#include "GatewayChannel.h"
#include "desktop/logic/seals/SealList.h"

namespace qel::desktop {

class GatewayBatchKeys : public BatchKeys {
public:
    // channel: null while not connected (every request then fails).
    GatewayBatchKeys(const SealList &seals, GatewayChannel *channel) : seals_(seals), channel_(channel) {}

    // By the seal's name as the seal record holds it.
    bool IsUnlocked(std::string_view seal_name) const override;
    // By the seal list entry's display name.
    std::optional<BatchSeal> Seal(std::string_view seal_name) override;
    std::unique_ptr<BatchBlock> Verification() override;

private:
    const SealList &seals_;
    GatewayChannel *channel_;
};

} // namespace qel::desktop

#endif
