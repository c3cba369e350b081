// The messages of the PDF seal service and the key agent: replies that echo
// "cmd" and "ctx", the error replies, and the key notice.
#ifndef QEL_SEALSERVICE_SEAL_PROTOCOL_H
#define QEL_SEALSERVICE_SEAL_PROTOCOL_H

#include "Json.h"
#include "KeyTable.h"

#include <string>

namespace qel::sealservice {

using wire::Json;

inline constexpr char not_json_error[] = "request need json format...\n";
inline constexpr char unknown_cmd_error[] = "unknown cmd or paras...\n";

// {"error": text}
Json error_reply(const char *text);
// {"ctx": the request's "ctx" when it is a string, "cmd": its "cmd"}, and
// "code" with code_reply.
Json cmd_reply(const cJSON *request);
Json code_reply(const cJSON *request, int code);

// The printed key notice {"msg": "ws_UKeyPush", "sn", "stat"}; the key
// table's push text of the PDF seal service.
std::string key_notice_text(const service::KeyRecord &record, service::KeyTable::Change change);

} // namespace qel::sealservice

#endif
