// The messages of the PDF seal service and the key agent: replies that echo
// "ctx" and "cmd", the refusal text, and the key notice.
#ifndef QEL_SEALCOMMANDS_SEAL_PROTOCOL_H
#define QEL_SEALCOMMANDS_SEAL_PROTOCOL_H

#include "services/common/CommandProtocol.h"
#include "services/keys/KeyTable.h"

#include <string>

namespace qel::sealcommands {

using wire::Json;

inline constexpr char unknown_cmd_error[] = "unknown cmd or paras...\n";
inline constexpr services::CommandProtocol seal_protocol = {"cmd", "cmd", true, unknown_cmd_error};

// {"ctx": the request's "ctx" when it is a string, "cmd": its "cmd"}, and
// "code" with code_reply.
inline Json cmd_reply(const wire::Request &request)
{
	return services::protocol_reply(seal_protocol, request);
}
inline Json code_reply(const wire::Request &request, int code)
{
	return services::protocol_code_reply(seal_protocol, request, code);
}

// The printed key notice {"msg": "ws_UKeyPush", "sn", "stat"}; the key
// table's push text of the PDF seal service.
std::string key_notice_text(const services::KeyRecord &record, services::KeyTable::Change change);

} // namespace qel::sealcommands

#endif
