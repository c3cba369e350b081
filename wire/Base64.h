// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks), the one
// codec of every process: messages, stored secrets, key files, HTTP
// authorisation. A large text is decoded a slice at a time (or over its own
// text), so it needs no second buffer of its whole size.
#ifndef QEL_WIRE_BASE64_H
#define QEL_WIRE_BASE64_H

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::wire {

// Characters of the text of length bytes (without a terminator).
size_t base64_encoded_size(size_t length);

std::string base64_encode(const unsigned char *bytes, size_t length);
// Writes base64_encoded_size(length) characters and a NUL into out.
void base64_encode_into(char *out, const unsigned char *bytes, size_t length);

// The bytes of canonical Base64 text: whole groups of four, padding only at
// the end. None for anything else.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

// Decodes text[0, length) into out, which holds length / 4 * 3 bytes and may
// be text itself: each group of four characters becomes at most three bytes
// written behind the characters read. The byte count, or none when the text
// is not canonical Base64 (out is then partly written).
std::optional<size_t> base64_decode_into(const char *text, size_t length, unsigned char *out);
// Decodes canonical Base64 text a slice at a time into out, handing each
// slice's bytes to sink as they come, so that a large text needs no buffer
// of its whole size. False when the text is not canonical Base64 or sink
// refused a slice (what it took before stays taken).
using Base64Sink = std::function<bool(const unsigned char *bytes, size_t length)>;
bool base64_decode_slices(std::string_view text, std::span<unsigned char> out, const Base64Sink &sink);

} // namespace qel::wire

#endif
