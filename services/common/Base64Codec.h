// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks) of the
// services' JSON messages. Decoding can work in place, so a large upload
// needs no second buffer beside its text.
#ifndef QEL_SERVICES_BASE64_CODEC_H
#define QEL_SERVICES_BASE64_CODEC_H

#include <cjson/cJSON.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::service {

std::string base64_encode(const unsigned char *bytes, size_t length);

// A cJSON string item of the Base64 text, encoded straight into the item's
// own memory, so a large document is not copied once more; null when memory
// runs out.
cJSON *base64_string_item(const unsigned char *bytes, size_t length);

// The bytes of canonical Base64 text: whole groups of four, padding only at
// the end. None for anything else.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

// Decodes text[0, length) into its own first bytes; the byte count, or none
// when it is not canonical Base64 (text is then partly overwritten).
std::optional<size_t> base64_decode_in_place(char *text, size_t length);

} // namespace qel::service

#endif
