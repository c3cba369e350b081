#include "Protocol.h"

#include <cstdio>
#include <cstdlib>

namespace qel::docservice {

Json error_reply(const char *text)
{
	Json reply(cJSON_CreateObject());
	cJSON_AddStringToObject(reply.get(), "error", text);
	return reply;
}

Json new_reply(const cJSON *request)
{
	Json reply(cJSON_CreateObject());
	if (const char *req = service::get_string(request, "req"))
		cJSON_AddStringToObject(reply.get(), "rep", req);
	if (const char *ctx = service::get_string(request, "ctx"))
		cJSON_AddStringToObject(reply.get(), "ctx", ctx);
	return reply;
}

Json code_reply(const cJSON *request, int code)
{
	Json reply = new_reply(request);
	cJSON_AddNumberToObject(reply.get(), "code", code);
	return reply;
}

std::string local_time_text(std::time_t when)
{
	std::tm local{};
	localtime_r(&when, &local);
	const long minutes_east = local.tm_gmtoff / 60;
	const long zone = std::labs(minutes_east) / 60 * 100 + std::labs(minutes_east) % 60;
	char text[64];
	std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d%c%04ld", local.tm_year + 1900, local.tm_mon + 1,
		local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, minutes_east > 0 ? '+' : '-', zone);
	return text;
}

Json broadcast_message(std::string_view title, const cJSON *body, std::string_view time)
{
	Json message(cJSON_CreateObject());
	cJSON_AddStringToObject(message.get(), "msg", "MsgBroadcast");
	cJSON_AddStringToObject(message.get(), "time", std::string(time).c_str());
	cJSON_AddStringToObject(message.get(), "title", std::string(title).c_str());
	cJSON_AddItemToObject(message.get(), "body", cJSON_Duplicate(body, 1));
	return message;
}

std::string key_push_text(const service::KeyRecord &record, service::KeyTable::Change change)
{
	Json message(cJSON_CreateObject());
	cJSON_AddStringToObject(message.get(), "msg", "MsgBroadcast");
	cJSON_AddStringToObject(message.get(), "title", key_title);
	cJSON *body = cJSON_AddObjectToObject(message.get(), "body");
	cJSON_AddStringToObject(body, "sn", service::utf8_text(record.serial()).c_str());
	cJSON_AddStringToObject(body, "sealSubject", service::utf8_text(record.subject()).c_str());
	cJSON_AddNumberToObject(body, "stat", change == service::KeyTable::Change::plugged ? 1 : 0);
	return service::print_json(message.get());
}

} // namespace qel::docservice
