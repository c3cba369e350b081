// The reports the client sends the document service for each document step
// ("OpenDocument", "DoSign", ..., "CloseClient"), which the service pushes
// to the page that follows the job. Built as JSON trees: whatever a job's
// context text holds, the body stays a well-formed object.
#ifndef QEL_DESKTOP_GATEWAY_REPORT_H
#define QEL_DESKTOP_GATEWAY_REPORT_H

#include "wire/Json.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace qel::desktop {

// {"ctx": job_ctx, "client_ip": client_ip} followed by the step's numbers
// ("page", "pageCnt", "signCnt") in the order given.
qel::wire::Json ReportBody(std::string_view job_ctx, std::string_view client_ip,
                           std::initializer_list<std::pair<const char *, int>> numbers = {});

// {"req": "ws_MsgBroadcast", "ctx": issuer's address, "body": body, "title": title}.
qel::wire::Json ReportRequest(const void *issuer, std::string_view title, qel::wire::Json body);

} // namespace qel::desktop

#endif
