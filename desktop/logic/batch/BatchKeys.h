// The seals that unattended batch runs sign with, and the block they verify
// with: the gateway client answers them from its seal list and connection,
// tests from a software key.
#ifndef QEL_DESKTOP_BATCH_KEYS_H
#define QEL_DESKTOP_BATCH_KEYS_H

#include "core/include/signer_params.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace qel::desktop {

// A signing block with whatever its user data points to; both stay valid,
// as the core needs them until the document is saved, for the object's life.
class BatchBlock {
public:
    virtual ~BatchBlock() = default;
    virtual signer_params &Params() = 0;
};

struct BatchSeal {
    std::filesystem::path picture; // the seal picture drawn on the page
    std::unique_ptr<BatchBlock> block;
};

class BatchKeys {
public:
    virtual ~BatchKeys() = default;
    // Whether a seal of that name is unlocked now.
    virtual bool IsUnlocked(std::string_view seal_name) const = 0;
    // The unlocked seal of that name; nothing when there is none.
    virtual std::optional<BatchSeal> Seal(std::string_view seal_name) = 0;
    // A block that checks stored signatures (no key, no PIN).
    virtual std::unique_ptr<BatchBlock> Verification() = 0;
};

} // namespace qel::desktop

#endif
