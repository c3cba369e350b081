// ws_VerifyESeal's answer, the same in every service: the online seal
// registry asked whether an organisation's seal is on record.
#ifndef QEL_SERVICES_REGISTRY_ANSWER_H
#define QEL_SERVICES_REGISTRY_ANSWER_H

#include <cjson/cJSON.h>

namespace qel::services {

// Asks the registry (AVO_Do) and adds "record" (on record), "status" (valid),
// "code" (1 when the registry answered: a token was obtained and its status
// is not negative) and "msg": the registry's message as UTF-8, or the failure
// text for status -404, -101 (also when no token was obtained, or with
// nothing to ask about) and -102.
void add_registry_answer(cJSON *reply, const char *uscc, const char *seal_name);

} // namespace qel::services

#endif
