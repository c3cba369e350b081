// The document service's message shapes: replies that echo "rep" and "ctx",
// the error replies, the MsgBroadcast push and its key form, and the time
// texts they carry.
#ifndef QEL_DOCSERVICE_PROTOCOL_H
#define QEL_DOCSERVICE_PROTOCOL_H

#include "services/common/CommandProtocol.h"
#include "services/keys/KeyTable.h"
#include "wire/TimeText.h"

#include <ctime>
#include <string>
#include <string_view>

namespace qel::docservice {

using wire::Json;

using services::not_json_error;
inline constexpr char unknown_request_error[] = "unknown request cmd or paras...\n";
inline constexpr services::CommandProtocol document_protocol = {"req", "rep", false, unknown_request_error};

// Titles the service sends itself; a page may not broadcast them.
inline constexpr char job_title[] = "SignProEx";
inline constexpr char key_title[] = "UKeyPush";
// One of those titles or a look-alike: in any case, in compatibility forms
// (fullwidth letters), with blanks, invisible characters (zero-width ones,
// variation selectors, tags) or combining marks anywhere in it, or with
// letters of other scripts that look the same.
bool is_service_title(std::string_view title);
// Letters of scripts that are not written together (Latin with Cyrillic or
// Greek, say), which only a look-alike needs; Han with Latin, or with kana
// or Hangul, is no mix.
bool mixes_scripts(std::string_view title);
// The longest report title: more is no report's, and would only hold the
// loop while it is read as above.
inline constexpr size_t max_title_bytes = 4096;

using services::error_reply;

// {"rep": the request's "req", "ctx": its "ctx" when that is a string}.
inline Json new_reply(const wire::Request &request)
{
	return services::protocol_reply(document_protocol, request);
}
// A reply with "code" added.
inline Json code_reply(const wire::Request &request, int code)
{
	return services::protocol_code_reply(document_protocol, request, code);
}

// Local time as "2024-06-15 12:00:00+0800": the zone as hours and minutes,
// '+' east of UTC, '-' otherwise (UTC is "-0000").
std::string local_time_text(std::time_t when);
using wire::utc_text;

// {"msg": "MsgBroadcast", "time", "title", "body": a copy of body}
Json broadcast_message(std::string_view title, const cJSON *body, std::string_view time);

// The printed key push {"msg": "MsgBroadcast", "title": "UKeyPush",
// "body": {"sn", "sealSubject", "stat"}}; the key table's push text.
std::string key_push_text(const services::KeyRecord &record, services::KeyTable::Change change);

} // namespace qel::docservice

#endif
