// What several commands share: request values as bytes and as ANSI paths,
// and bytes as Base64 in a reply.
#ifndef QEL_SEALCOMMANDS_COMMAND_SUPPORT_H
#define QEL_SEALCOMMANDS_COMMAND_SUPPORT_H

#include "wire/LongStrings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::sealcommands {

using Bytes = std::vector<unsigned char>;

// The bytes of a Base64 string value; none when absent or not Base64.
std::optional<Bytes> base64_value(const wire::Request &request, const char *key);

// A UTF-8 string value in the ANSI charset; none when absent or not
// representable there.
std::optional<std::string> ansi_value(const wire::Request &request, const char *key);

void add_base64(cJSON *reply, const char *key, const unsigned char *bytes, size_t length);

} // namespace qel::sealcommands

#endif
