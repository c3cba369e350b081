/*
 * Builds the JSON for step reports: ReportBody makes the body object from the job's context, the
 * client address and any named numbers in the order given, and ReportRequest wraps that body in a
 * "ws_MsgBroadcast" request that carries the issuer's context text and the title.
 */
#include "GatewayReport.h"

#include <string>

namespace qel::desktop {

qel::wire::Json ReportBody(std::string_view job_ctx, std::string_view client_ip,
                           std::initializer_list<std::pair<const char *, int>> numbers)
{
    qel::wire::Json body(cJSON_CreateObject());
    cJSON_AddStringToObject(body.get(), "ctx", std::string(job_ctx).c_str());
    cJSON_AddStringToObject(body.get(), "client_ip", std::string(client_ip).c_str());
    for (const auto &[key, value] : numbers)
        cJSON_AddNumberToObject(body.get(), key, value);
    return body;
}

qel::wire::Json ReportRequest(const void *issuer, std::string_view title, qel::wire::Json body)
{
    qel::wire::Json request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "req", "ws_MsgBroadcast");
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(issuer).c_str());
    // release moves the body's tree into the request, which owns it from here on, so the body is
    // not also freed by its own wrapper.
    cJSON_AddItemToObject(request.get(), "body", body.release());
    cJSON_AddStringToObject(request.get(), "title", std::string(title).c_str());
    return request;
}

} // namespace qel::desktop
