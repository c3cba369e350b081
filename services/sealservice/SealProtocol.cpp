/*
 * Builds the service's replies and key notices. Error replies carry only the text. Command replies
 * echo "ctx" and "cmd", and code replies add "code" on top of a command reply.
 */
#include "SealProtocol.h"

#include "KeyTexts.h"

namespace qel::sealservice {

Json error_reply(const char *text)
{
	Json reply(cJSON_CreateObject());
	cJSON_AddStringToObject(reply.get(), "error", text);
	return reply;
}

Json cmd_reply(const cJSON *request)
{
	Json reply(cJSON_CreateObject());
	// Each field is echoed only when get_string yields it; otherwise the key is left out, not set
	// to null.
	if (const char *ctx = wire::get_string(request, "ctx"))
		cJSON_AddStringToObject(reply.get(), "ctx", ctx);
	if (const char *cmd = wire::get_string(request, "cmd"))
		cJSON_AddStringToObject(reply.get(), "cmd", cmd);
	return reply;
}

Json code_reply(const cJSON *request, int code)
{
	Json reply = cmd_reply(request);
	cJSON_AddNumberToObject(reply.get(), "code", code);
	return reply;
}

std::string key_notice_text(const service::KeyRecord &record, service::KeyTable::Change change)
{
	Json notice(cJSON_CreateObject());
	cJSON_AddStringToObject(notice.get(), "msg", "ws_UKeyPush");
	cJSON_AddStringToObject(notice.get(), "sn", service::json_text(record.serial()).c_str());
	// Only a plug-in gives stat 1; every other change gives 0.
	cJSON_AddNumberToObject(notice.get(), "stat", change == service::KeyTable::Change::plugged ? 1 : 0);
	return wire::print_json(notice.get());
}

} // namespace qel::sealservice
