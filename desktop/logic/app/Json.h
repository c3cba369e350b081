// Owned cJSON trees and the small readers the desktop's messages need.
#ifndef QEL_DESKTOP_JSON_H
#define QEL_DESKTOP_JSON_H

#include <cjson/cJSON.h>

#include <memory>
#include <optional>
#include <string>

namespace desktop {

struct JsonDeleter {
    void operator()(cJSON *json) const { cJSON_Delete(json); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// The string member of object, or empty when it is missing or not a string.
std::string JsonString(const cJSON *object, const char *key);

// The number member of object as an int, or nothing when it is missing or
// not a number.
std::optional<int> JsonInt(const cJSON *object, const char *key);

// A request tree that carries secrets (PINs): the texts of its top-level
// members are wiped before the tree goes.
struct WipingJson {
    JsonPtr json{cJSON_CreateObject()};
    WipingJson() = default;
    WipingJson(const WipingJson &) = delete;
    WipingJson &operator=(const WipingJson &) = delete;
    ~WipingJson();
};

// The "ctx" text of a request: the address of the object that issues it,
// in hexadecimal.
std::string ContextText(const void *issuer);

} // namespace desktop

#endif
