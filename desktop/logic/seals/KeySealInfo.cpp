/*
 * Builds an UnlockedSeal from the JSON reply to a key unlock, and the Base64 picture is required.
 * Text members are copied into the fixed-width KeySealInfo fields, and the certificate and public
 * key are Base64-decoded into their buffers. The optional picture numbers and seal size are taken
 * only when well formed.
 */
#include "KeySealInfo.h"

#include "wire/Base64.h"
#include "wire/Utf8Text.h"

#include <cstring>

namespace qel::desktop {

namespace {
// Decodes the Base64 member key into field when it fits; returns the length
// written (0 when missing, broken or too long).
template <size_t N>
int DecodeInto(const cJSON *reply, const char *key, unsigned char (&field)[N])
{
    const auto bytes = qel::wire::base64_decode(qel::wire::get_text(reply, key));
    // An empty decode also counts as missing, so a zero length always means the field holds
    // nothing.
    if (!bytes || bytes->empty() || bytes->size() > N)
        return 0;
    std::memcpy(field, bytes->data(), bytes->size());
    return static_cast<int>(bytes->size());
}
} // namespace

std::optional<UnlockedSeal> ReadUnlockReply(const cJSON *reply, std::string_view serial, std::string_view pin)
{
    if (!reply)
        return std::nullopt;
    auto picture = qel::wire::base64_decode(qel::wire::get_text(reply, "image"));
    // The picture is the one required member; every other member may be absent.
    if (!picture || picture->empty())
        return std::nullopt;

    UnlockedSeal seal;
    seal.picture = std::move(*picture);
    KeySealInfo &info = seal.info;
    wire::copy_to_field(info.sn, serial);
    info.pin.assign(pin);
    wire::copy_to_field(info.sealName, qel::wire::get_text(reply, "sealName"));
    wire::copy_to_field(info.sealCode, qel::wire::get_text(reply, "sealCode"));
    wire::copy_to_field(info.uscc, qel::wire::get_text(reply, "uscc"));
    wire::copy_to_field(info.begintime, qel::wire::get_text(reply, "begintime"));
    wire::copy_to_field(info.endtime, qel::wire::get_text(reply, "endtime"));
    wire::copy_to_field(info.name, qel::wire::get_text(reply, "name"));
    wire::copy_to_field(info.subject, qel::wire::get_text(reply, "subject"));
    info.certLen = DecodeInto(reply, "cert", info.cert);
    info.pkLen = DecodeInto(reply, "pk", info.pk);
    // Read back from the field, so it carries the same cut the record holds.
    seal.sealName = wire::field_text(info.sealName);

    const cJSON *numbers = cJSON_GetObjectItemCaseSensitive(reply, "imageInfo");
    // Only an array of exactly three is used, and a non-number entry becomes 0. Any other shape
    // leaves all three numbers at 0.
    if (cJSON_IsArray(numbers) && cJSON_GetArraySize(numbers) == 3) {
        for (int k = 0; k < 3; ++k) {
            const cJSON *number = cJSON_GetArrayItem(numbers, k);
            seal.imageInfo[k] = cJSON_IsNumber(number) ? number->valueint : 0;
        }
    }
    const cJSON *size = cJSON_GetObjectItemCaseSensitive(reply, "sealSize");
    if (cJSON_IsArray(size) && cJSON_GetArraySize(size) == 2) {
        const cJSON *width = cJSON_GetArrayItem(size, 0), *height = cJSON_GetArrayItem(size, 1);
        // Both entries must be numbers; otherwise the size stays 0 by 0.
        if (cJSON_IsNumber(width) && cJSON_IsNumber(height))
            seal.size = {width->valueint, height->valueint};
    }
    return seal;
}

} // namespace qel::desktop
