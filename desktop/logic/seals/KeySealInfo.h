// What the client knows of a seal it unlocked with its key's PIN.
#ifndef QEL_DESKTOP_KEY_SEAL_INFO_H
#define QEL_DESKTOP_KEY_SEAL_INFO_H

#include "wire/Json.h"
#include "wire/Secret.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::desktop {

// Fields in the order and of the widths the record has always had; texts
// are NUL-terminated UTF-8. The PIN is kept whole (a cut one would be
// another PIN) and wiped when the record goes.
struct KeySealInfo {
    char sn[64] = {};
    qel::wire::Secret pin;
    char sealCode[20] = {};
    char algorithm[32] = {};
    char begintime[24] = {};
    char endtime[24] = {};
    char sealName[256] = {};
    char name[256] = {};
    char uscc[20] = {};
    unsigned char certSerial[20] = {};
    int certSerialLen = 0;
    unsigned char cert[4096] = {};
    int certLen = 0;
    char subject[256] = {};
    unsigned char pk[512] = {};
    int pkLen = 0;
};

// The size a seal states for its picture, in millimetres; 0 where it states
// none.
struct SealSize {
    int width = 0, height = 0;
    bool operator==(const SealSize &) const = default;
};

// A seal unlocked with its PIN: the record, the seal's name, its picture,
// the picture's three imageInfo numbers (zero unless the reply had three)
// and the seal's own size.
struct UnlockedSeal {
    KeySealInfo info;
    std::string sealName;
    std::vector<unsigned char> picture;
    std::array<int, 3> imageInfo = {};
    SealSize size;
};

// Reads the reply of a "ws_GetUKey" request for the key `serial` unlocked
// with `pin` ("sealSize": the seal's width and height in millimetres).
// Nothing when there is no reply or its "image" is missing, empty or not
// Base64. Texts but the PIN are cut to their fields on character
// boundaries; a certificate over 4,096 bytes or a key over 512 bytes leaves
// its field empty; missing keys leave their fields empty.
std::optional<UnlockedSeal> ReadUnlockReply(const cJSON *reply, std::string_view serial, std::string_view pin);

} // namespace qel::desktop

#endif
