// The JSON helpers of every process: cJSON trees as owned values, frame
// parsing with a length, printing, typed reads, texts made safe for JSON,
// Base64 values, the "ctx" text of a request, and the masked form of a
// message for logs.
#ifndef QEL_WIRE_JSON_H
#define QEL_WIRE_JSON_H

#include <cjson/cJSON.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::wire {

struct JsonDelete {
	void operator()(cJSON *item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDelete>;

// A tree that carries secrets: the values of the secret keys (see
// wipe_secrets) are wiped before it goes.
struct JsonWipeDelete {
	void operator()(cJSON *item) const;
};
using WipedJson = std::unique_ptr<cJSON, JsonWipeDelete>;

// The one JSON value that fills the whole frame (whitespace around it
// allowed). Null for anything else: invalid JSON or UTF-8, a NUL byte or its
// escape "\u0000" (which would cut a string short), nesting deeper than
// cJSON's limit, trailing bytes.
Json parse_frame(std::string_view frame);

// cJSON's formatted print (what peers receive) or its compact one.
std::string print_json(const cJSON *item, bool formatted = true);

bool is_valid_utf8(std::string_view bytes);

// A text from a key, certificate or file as valid UTF-8: kept when it is
// UTF-8 already, else read as GB18030, else with invalid bytes replaced. A
// character cut at the end (a full fixed-size field) is dropped.
std::string utf8_text(std::string_view bytes);

// Typed reads of an object's keys: none when the key is absent or of another
// type. Numbers are read as integers, saturated to the int range. A parsed
// request's strings are read with string_member (LongStrings.h).
const char *get_string(const cJSON *object, const char *key);
std::optional<int> get_int(const cJSON *object, const char *key);
// The string value, or an empty text when it is absent or not a string.
std::string get_text(const cJSON *object, const char *key);

// A cJSON string item of the Base64 text, encoded straight into the item's
// own memory, so a large document is not copied once more; null when memory
// runs out.
cJSON *base64_string_item(const unsigned char *bytes, size_t length);

// The "ctx" text a client puts in its own requests: the address of the
// object that issues it, in hexadecimal.
std::string context_text(const void *issuer);

// The message for a log line: compact JSON with the values of "pin",
// "NewPin", "NewPinTwice" and "pwdMd5" (any case, any depth) replaced by
// "***", cut to at most max_bytes with a note of the full size.
std::string masked_for_log(const cJSON *message, size_t max_bytes);

// Overwrites with zeros, in place, the string values of those same keys.
void wipe_secrets(cJSON *message);
// Takes the items whose key removed names out, at any depth, their string
// values wiped.
void remove_members(cJSON *message, bool (*removed)(const char *key));

} // namespace qel::wire

#endif
