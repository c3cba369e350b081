/*
 * Decides whether a text is an http or https address with a host, matching the scheme in any case
 * and refusing spaces and control characters.
 */
#include "WebAddress.h"

#include <cctype>

namespace qel::desktop {

namespace {
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // Only the text is lowered, so prefixes must be given in lower case.
    for (size_t k = 0; k < prefix.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) != prefix[k])
            return false;
    return true;
}
} // namespace

bool IsWebAddress(std::string_view address)
{
    size_t rest;
    if (StartsWithNoCase(address, "http://"))
        rest = 7;
    else if (StartsWithNoCase(address, "https://"))
        rest = 8;
    else
        return false;
    if (rest >= address.size())
        return false;
    const char first = address[rest];
    if (first == '/' || first == '?' || first == '#' || first == ':' || first == '@')
        return false;
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

} // namespace qel::desktop
