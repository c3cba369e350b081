// ws_MsgBroadcastPush, ws_Register, ws_Logout, ws_Heart, ws_MsgBroadcast.
#include "Commands.h"
#include "JobLaunch.h"
#include "Login.h"

namespace qel::docservice {

using wire::get_int;
using wire::string_member;

// A client started for a job proves it with the token of its job file.
Json msg_broadcast_push(CommandCall &call)
{
	const int push = get_int(call.request, "push").value_or(0);
	call.connection.subscribed = push != 0;
	const auto token = string_member(call.request, job_token_key);
	if (auto page = token && call.service.jobs ? call.service.jobs->page_of_client(*token) : std::nullopt)
		call.connection.job_client_of = std::move(page);
	Json reply = new_reply(call.request);
	cJSON_AddNumberToObject(reply.get(), "push", push);
	cJSON_AddNumberToObject(reply.get(), "code", 1);
	return reply;
}

// A refused login changes nothing, not even an earlier successful one.
// Refused logins are limited on the connection and across the connections of
// its page: once too many came, its logins are refused unchecked until the
// limit lets one more through. Other pages and native clients log in as ever.
Json register_login(CommandCall &call)
{
	const auto user = string_member(call.request, "usr");
	const auto md5 = string_member(call.request, "pwdMd5");
	RateLimit &mine = call.connection.refused_logins;
	RateLimit *page =
		call.service.page_login_failures ? &call.service.page_login_failures->of(call.connection.page()) : nullptr;
	if (!call.service.login || !user || !md5 || !mine.available() || (page && !page->available()))
		return code_reply(call.request, 0);
	const bool accepted = call.service.login->accepts(*user, *md5);
	if (accepted) {
		call.connection.logged_in = true;
	} else {
		mine.take();
		if (page)
			page->take();
	}
	return code_reply(call.request, accepted ? 1 : 0);
}

Json logout(CommandCall &)
{
	return nullptr;
}

Json heart(CommandCall &call)
{
	Json reply = new_reply(call.request);
	cJSON_AddStringToObject(reply.get(), "utc", utc_text(std::time(nullptr)).c_str());
	return reply;
}

// The titles of signing jobs and key events are the service's own, and so
// are their look-alikes: a page that could send them could pose as either.
Json msg_broadcast(CommandCall &call)
{
	const auto title = string_member(call.request, "title");
	const cJSON *body = cJSON_GetObjectItemCaseSensitive(call.request, "body");
	if (!title || !body || title->size() > max_title_bytes || is_service_title(*title) || mixes_scripts(*title))
		return code_reply(call.request, 0);
	const Json push = broadcast_message(*title, body, local_time_text(std::time(nullptr)));
	call.service.broadcast(std::make_shared<const std::string>(wire::print_json(push.get())), {});
	return code_reply(call.request, 1);
}

} // namespace qel::docservice
