// The JSON listing of a PDF's signature fields: each field's stored
// signature checked by the seal library (certificate and seal) and verified
// over its byte ranges with SM3, with the Z value first and plain second.
#pragma once

#include <string>
#include <string_view>

namespace qel::avouch {

struct SignatureListing {
    int count = 0;    // entries of the last "/Fields" array
    std::string json; // {"list": [...]}; empty without "/Fields"
};

SignatureListing ListSignatures(std::string_view pdf);

} // namespace qel::avouch
