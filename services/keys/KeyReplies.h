// The reply keys through which the services describe a key's certificate and
// seal holder to a page.
#ifndef QEL_SERVICES_KEY_REPLIES_H
#define QEL_SERVICES_KEY_REPLIES_H

#include "records/CertInfo.h"

#include <cjson/cJSON.h>

namespace qel::service {

// "cert" (Base64, when the record holds one), "name", "uscc", "sealCode" (the
// seal subject parts), "begintime", "endtime"; with_subject adds "subject"
// and "pk" (Base64, when the record holds a key). Texts are valid UTF-8.
void add_certificate_keys(cJSON *reply, const CertInfo &cert, bool with_subject);

} // namespace qel::service

#endif
