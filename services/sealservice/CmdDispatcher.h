// One request frame of the PDF seal service or the key agent to its reply:
// parse, log it with PINs masked, look the command up in table order, check
// the refusing keys, call the command.
#ifndef QEL_SEALSERVICE_CMD_DISPATCHER_H
#define QEL_SEALSERVICE_CMD_DISPATCHER_H

#include "SealCommands.h"

#include <optional>
#include <string>
#include <string_view>

namespace qel::sealservice {

class CmdDispatcher
{
public:
	CmdDispatcher(SealServiceContext &service, CmdTable commands);

	// The reply text; none for an empty frame.
	std::optional<std::string> dispatch(std::string_view frame, bool &subscribed);

private:
	Json reply_to(const cJSON *request, bool &subscribed);

	SealServiceContext &service_;
	CmdTable commands_;
};

} // namespace qel::sealservice

#endif
