/*
 * Builds the signing blocks of batch runs from the gateway client's seal list. Each block owns a
 * batch record tied to the client's connection and the signer parameters copied from that record,
 * and wipes the PIN those parameters hold when it is destroyed.
 */
#include "GatewayBatchKeys.h"

#include "GatewaySigning.h"
#include "wire/Utf8Text.h"

#include <openssl/crypto.h>

namespace qel::desktop {

namespace {

// The batch record and the block made from it; the PIN goes with both.
class RecordBlock : public BatchBlock {
public:
    explicit RecordBlock(GatewayChannel *channel) { record_.channel = channel; }
    ~RecordBlock() override { OPENSSL_cleanse(params_.pin, sizeof params_.pin); }

    BatchSigner &Record() { return record_; }
    // Takes a snapshot of the record into the parameters, so every change to the record must come
    // before this call.
    void Fill() { params_ = BatchSignerParams(record_); }
    signer_params &Params() override { return params_; }

private:
    BatchSigner record_;
    signer_params params_{};
};

} // namespace

bool GatewayBatchKeys::IsUnlocked(std::string_view seal_name) const
{
    return seals_.IsSealNameInList(seal_name);
}

std::optional<BatchSeal> GatewayBatchKeys::Seal(std::string_view seal_name)
{
    const SealListItem *item = seals_.FindByName(seal_name);
    if (!item)
        return std::nullopt;
    auto block = std::make_unique<RecordBlock>(channel_);
    BatchSigner &record = block->Record();
    wire::copy_to_field(record.serial, wire::field_text(item->info.sn));
    record.pin = item->info.pin;
    record.seal = item->info;
    block->Fill();
    return BatchSeal{item->picturePath, std::move(block)};
}

// Only the channel is set on this record, so the parameters carry no serial, PIN or seal.
std::unique_ptr<BatchBlock> GatewayBatchKeys::Verification()
{
    auto block = std::make_unique<RecordBlock>(channel_);
    block->Fill();
    return block;
}

} // namespace qel::desktop
