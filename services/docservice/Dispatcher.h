// One request frame to its reply: parse, look the command up in table order,
// check the refusing keys and the login, call the command, print the reply.
#ifndef QEL_DOCSERVICE_DISPATCHER_H
#define QEL_DOCSERVICE_DISPATCHER_H

#include "Commands.h"

#include <optional>
#include <string>
#include <string_view>

namespace qel::docservice {

class Dispatcher
{
public:
	Dispatcher(ServiceContext &service, CommandTable commands);

	// The reply text, or none (an empty frame, ws_Logout).
	std::optional<std::string> dispatch(std::string_view frame, ConnState &connection);

private:
	Json reply_to(const cJSON *request, ConnState &connection, bool &answers);

	ServiceContext &service_;
	CommandTable commands_;
};

} // namespace qel::docservice

#endif
