// Reading the signature fields of a PDF straight from its bytes, without a
// PDF parser: the last "/Fields" array, each field's /V signature object, its
// /M time, /ByteRange and /Contents. Every search and every offset stays
// within the bytes given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::avouch {

// Object numbers of the last "/Fields" array, in array order, at most 2048; a
// reference without a readable number is -1. None without "/Fields".
std::optional<std::vector<int64_t>> FieldNumbers(std::string_view pdf);

struct StoredSignature {
    std::string signingTime; // the /M text, at most 63 bytes
    int64_t ranges[4] = {};  // a, b, c, d: bytes [a, a + b) and [c, c + d)
    std::string value;       // the /Contents bytes, cut at their DER length
};

// The signature of the field object with this number; none when the field,
// its signature object, a /ByteRange inside the file in ascending order or
// the hexadecimal string between its ranges is missing.
std::optional<StoredSignature> ReadSignatureField(std::string_view pdf, int64_t field);

} // namespace qel::avouch
