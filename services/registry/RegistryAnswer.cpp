/*
 * Asks the registry through AVO_Do and turns its answer into the reply's four keys. A call that
 * fails, or one never made because uscc or the seal name is missing, is treated as status -101.
 */
#include "RegistryAnswer.h"

#include "wire/AnsiText.h"
#include "clients/avouch/Avouch.h"

#include <string>

namespace qel::services {

namespace {

constexpr int message_size = 512;
constexpr int status_no_token = -101;

const char *failure_text(int status)
{
	switch (status) {
	case -404:
		return "服务器接口异常\r\n查询备案信息失败，请重试...";
	case status_no_token:
		return "服务器连接超时\r\n获取用户授权失败，请重试...";
	case -102:
		return "服务器连接超时\r\n查询备案信息失败，请重试...";
	default:
		return nullptr;
	}
}

} // namespace

void add_registry_answer(cJSON *reply, const char *uscc, const char *seal_name)
{
	int status = 0, found = 0, valid = 0;
	char message[message_size] = {};
	const int result =
		uscc && seal_name ? AVO_Do(uscc, seal_name, &status, &found, &valid, message, message_size - 2) : -1;
	// A known failure status puts its fixed text in msg. Any other status puts the registry's own
	// message there, converted to UTF-8.
	const char *failure = failure_text(result == 0 ? status : status_no_token);
	cJSON_AddNumberToObject(reply, "record", found);
	cJSON_AddNumberToObject(reply, "status", valid);
	cJSON_AddNumberToObject(reply, "code", result == 0 && status >= 0 ? 1 : 0);
	cJSON_AddStringToObject(reply, "msg", failure ? failure : wire::to_utf8(message).c_str());
}

} // namespace qel::services
