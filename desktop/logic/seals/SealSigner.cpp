/*
 * Fills the signing adapter's key and subject callbacks with lambdas that look up a seal record on
 * every call. Both lambdas go through one shared copy of the lookup function, so the adapter can
 * keep them after this call returns.
 */
#include "SealSigner.h"

#include "wire/Utf8Text.h"

#include <algorithm>
#include <memory>

namespace qel::desktop {

void AnswerKeysFromSeals(qel::signing::SigningAdapter &adapter,
                         std::function<const KeySealInfo *(std::string_view serial)> find)
{
    // Shared so both lambdas hold the same lookup and keep it alive as long as either lives.
    auto shared = std::make_shared<std::function<const KeySealInfo *(std::string_view)>>(std::move(find));
    adapter.key = [shared](std::string_view serial) -> std::optional<qel::signing::Bytes> {
        // An empty function answers as if no seal were found.
        const KeySealInfo *seal = *shared ? (*shared)(serial) : nullptr;
        if (!seal)
            return std::nullopt;
        // Clamps pkLen to 0..sizeof pk, so a negative or oversized length never reads outside the
        // record's array.
        const size_t length = std::min<size_t>(seal->pkLen > 0 ? size_t(seal->pkLen) : 0, sizeof seal->pk);
        return qel::signing::Bytes(seal->pk, seal->pk + length);
    };
    adapter.subject = [shared](std::string_view serial) -> std::optional<std::string> {
        const KeySealInfo *seal = *shared ? (*shared)(serial) : nullptr;
        return seal ? std::optional<std::string>(wire::field_text(seal->subject)) : std::nullopt;
    };
}

} // namespace qel::desktop
