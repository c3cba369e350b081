// Logging in to the document service, as the login dialog asks for it.
#ifndef QEL_DESKTOP_GATEWAY_LOGIN_H
#define QEL_DESKTOP_GATEWAY_LOGIN_H

#include "wire/Secret.h"

#include <string>

namespace qel::desktop {

class GatewayLogin {
public:
    enum Result {
        kRefused = 0,
        kLoggedIn = 1,
        kNoConnection = -1,
        kNoReply = -2,
        kGatewayWithoutTls = -3, // SSL asked of a gateway that does not speak TLS
        kGatewayTlsOnly = -4,    // a gateway that speaks TLS alone asked without SSL
        kTlsFailed = -5,         // a gateway that speaks TLS refused or was refused (its certificate)
    };

    virtual ~GatewayLogin() = default;

    // kLoggedIn, kRefused (wrong user or password), kNoConnection (address or
    // port wrong), kNoReply, a TLS mismatch or failure; any other value is an
    // unknown failure.
    virtual int Connect(bool ssl, const std::string &address, int port, const std::string &user,
                        const qel::wire::Secret &password) = 0;
};

// What a login that failed over TLS says, with what to do; empty for the
// other results.
std::string TlsLoginFailureText(int result);

} // namespace qel::desktop

#endif
