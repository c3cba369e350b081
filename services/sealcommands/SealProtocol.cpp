/*
 * Builds the ws_UKeyPush notice printed for a key table change.
 */
#include "SealProtocol.h"

#include "services/keys/KeyTexts.h"

namespace qel::sealcommands {

std::string key_notice_text(const services::KeyRecord &record, services::KeyTable::Change change)
{
	Json notice(cJSON_CreateObject());
	cJSON_AddStringToObject(notice.get(), "msg", "ws_UKeyPush");
	cJSON_AddStringToObject(notice.get(), "sn", services::json_text(record.serial()).c_str());
	// Only a plug-in gives stat 1; every other change gives 0.
	cJSON_AddNumberToObject(notice.get(), "stat", change == services::KeyTable::Change::plugged ? 1 : 0);
	return wire::print_json(notice.get());
}

} // namespace qel::sealcommands
