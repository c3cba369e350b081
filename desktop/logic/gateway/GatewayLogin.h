// Logging in to the document service, as the login dialog asks for it.
#ifndef QEL_DESKTOP_GATEWAY_LOGIN_H
#define QEL_DESKTOP_GATEWAY_LOGIN_H

#include "wire/Secret.h"

#include <string>

namespace qel::desktop {

class GatewayLogin {
public:
    enum Result { kRefused = 0, kLoggedIn = 1, kNoConnection = -1, kNoReply = -2 };

    virtual ~GatewayLogin() = default;

    // kLoggedIn, kRefused (wrong user or password), kNoConnection (address or
    // port wrong), kNoReply; any other value is an unknown failure.
    virtual int Connect(bool ssl, const std::string &address, int port, const std::string &user,
                        const qel::wire::Secret &password) = 0;
};

} // namespace qel::desktop

#endif
