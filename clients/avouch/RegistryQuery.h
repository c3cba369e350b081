// The seal-registry query: an OAuth 2.0 client-credentials token, then the
// seal query, both over HTTPS with the registry's client certificate.
#pragma once

#include "RegistrySettings.h"

#include <string>

namespace qel::avouch {

// Bytes other than letters, digits and "-._~" as "%" and two upper-case
// hexadecimal digits.
std::string PercentEncode(const std::string &text);

struct RegistryAnswer {
    int result = -1; // -1: no token; 0: the query was made
    bool statusSet = false;
    int status = 0; // -101, -102, -404 or 200
    bool found = false, valid = false;
    bool hasMessage = false;
    std::string message; // "msg" as UTF-8
};

RegistryAnswer QueryRegistry(const std::string &orgCode, const std::string &sealName);

} // namespace qel::avouch
