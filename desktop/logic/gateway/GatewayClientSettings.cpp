/*
 * Loads and saves the gateway client's settings under one settings key. Passwords are kept there
 * only in the form the secret store protects. The time-stamp colour is turned into and out of
 * "r,g,b" text.
 */
#include "GatewayClientSettings.h"

#include "desktop/logic/text/LeadingNumber.h"

#include <cstdio>

namespace qel::desktop {

namespace {
bool ReadFlag(const SettingsKey &key, const char *name, bool fallback)
{
    const auto text = key.Read(name);
    // An absent value gives the fallback; a present one is true when its leading number is
    // non-zero.
    return text ? LeadingNumber(*text) != 0 : fallback;
}

// Reads up to three decimal fields separated by commas; reading stops at the
// first field that does not start with a number.
bool ReadField(std::string_view &text, int *value)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    // A field needs a digit after optional blanks and one sign. Its value comes from LeadingNumber
    // and keeps only its low byte.
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return false;
    *value = LeadingNumber(text) & 0xFF;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    // Consumes just the blanks, the sign and the digits, leaving any comma for the caller.
    text.remove_prefix(at);
    return true;
}
} // namespace

Rgb ParseColorText(std::string_view text)
{
    Rgb color;
    int *fields[] = {&color.red, &color.green, &color.blue};
    // Example: "300,x,5" gives red 44 (the low byte of 300). Parsing then stops at "x", so green
    // stays 0 and blue stays 255.
    for (size_t k = 0; k < 3; ++k) {
        if (!ReadField(text, fields[k]))
            break;
        if (k < 2) {
            if (text.empty() || text.front() != ',')
                break;
            text.remove_prefix(1);
        }
    }
    return color;
}

std::string ColorText(Rgb color)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d,%d,%d", color.red, color.green, color.blue);
    return text;
}

std::optional<qel::wire::Secret> GatewayClientSettingsStore::ReadProtected(const char *name) const
{
    const auto stored = key_.Read(name);
    if (!stored)
        return std::nullopt;
    // The entry's path and name, built as in WriteProtected, go to the secret store together with
    // the value.
    return secrets_.Unprotect(*stored, key_.Path() + "\\" + name);
}

bool GatewayClientSettingsStore::WriteProtected(const char *name, std::string_view secret) const
{
    const auto sealed = secrets_.Protect(secret, key_.Path() + "\\" + name);
    if (!sealed) {
        // When protection fails, the stored value is removed so that an older password does not
        // stay behind.
        key_.Remove(name);
        return false;
    }
    return key_.Write(name, *sealed);
}

GatewayClientSettings GatewayClientSettingsStore::Load(const CommandLine &line) const
{
    GatewayClientSettings s;
    s.jobMode = line.jobMode;
    s.jobFile = line.jobFile;
    s.lookFlag = line.lookFlag;
    if (auto user = key_.Read("DefaultUsr"))
        s.gatewayUser = *user;
    // The default login fills in user and password first. The remembered ones read below replace
    // them only in an interactive start with the remember flag set.
    if (auto password = ReadProtected("DefaultPwd"))
        s.gatewayPassword = *password;

    s.gatewaySsl = ReadFlag(key_, "SSL", false);
    if (line.jobMode) {
        // Job mode takes address and port from the command line and ignores the stored ones.
        s.gatewayAddr = line.gatewayAddr;
        s.gatewayPort = line.gatewayPort;
    } else {
        if (auto addr = key_.Read("Addr"))
            s.gatewayAddr = *addr;
        if (auto port = key_.Read("Port"))
            s.gatewayPort = LeadingNumber(*port);
        s.saveUserPassword = ReadFlag(key_, "SaveUsrPwd", false);
        if (s.saveUserPassword) {
            if (auto user = key_.Read("Usr"))
                s.gatewayUser = *user;
            if (auto password = ReadProtected("Pwd"))
                s.gatewayPassword = *password;
        }
    }
    if (auto color = key_.Read("clrSignTS"))
        s.timestampColor = ParseColorText(*color);
    return s;
}

bool GatewayClientSettingsStore::SaveAfterLogin(const GatewayClientSettings &s) const
{
    bool ok = key_.Write("Addr", s.gatewayAddr) && key_.Write("Port", std::to_string(s.gatewayPort)) &&
              key_.Write("SSL", s.gatewaySsl ? "1" : "0") && key_.Write("SaveUsrPwd", s.saveUserPassword ? "1" : "0");
    if (s.saveUserPassword)
        return key_.Write("Usr", s.gatewayUser) && WriteProtected("Pwd", s.gatewayPassword.text()) && ok;
    // Each removal is the left operand, so both removals run even when an earlier write failed.
    ok = key_.Remove("Usr") && ok;
    return key_.Remove("Pwd") && ok;
}

bool GatewayClientSettingsStore::SaveTimestampColor(Rgb color) const
{
    return key_.Write("clrSignTS", ColorText(color));
}

bool GatewayClientSettingsStore::SaveDefaultLogin(std::string_view user, std::string_view password) const
{
    return key_.Write("DefaultUsr", user) && WriteProtected("DefaultPwd", password);
}

} // namespace qel::desktop
