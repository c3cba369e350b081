// ws_SignProEx: a browser page hands a signing job to the desktop client.
#include "Commands.h"
#include "JobLaunch.h"

#include <cstdio>

namespace qel::docservice {

namespace {

bool has_job_urls(const wire::Request &request)
{
	for (const char *key : {"openURL", "saveURL", "xeroxURL", "signURL"}) {
		const auto url = wire::string_member(request, key);
		if (!url || url->empty())
			return false;
	}
	return true;
}

// The client reaches the service on its own address; a wildcard bind is
// reached on loopback.
std::string client_address(const std::string &bound)
{
	if (bound.empty() || bound == "0.0.0.0")
		return "127.0.0.1";
	if (bound == "::")
		return "::1";
	return bound;
}

} // namespace

// The job goes to the client without any PIN a page put into it: in the job
// file of a client started for it, and pushed to the clients that may take
// it (one started for a job, or logged in) and to the page that sent it.
Json sign_pro_ex(CommandCall &call)
{
	JobLauncher *jobs = call.service.jobs;
	if (!jobs || !jobs->client_present() || !has_job_urls(call.request))
		return code_reply(call.request, 0);
	const Json job(cJSON_Duplicate(call.request, true));
	if (!job)
		return code_reply(call.request, 0);
	wire::remove_secrets(job.get());
	const auto outcome = jobs->launch(*job, client_address(call.service.settings.address), call.service.port);
	if (outcome != JobLauncher::Outcome::started)
		std::fprintf(stderr, "signing job not started: %s\n", jobs->failure().c_str());
	if (outcome == JobLauncher::Outcome::no_job_file)
		return code_reply(call.request, 0);
	// A client already running takes the job from this push.
	const Json push = broadcast_message(job_title, job.get(), local_time_text(std::time(nullptr)));
	const ConnState *sender = &call.connection;
	call.service.broadcast(std::make_shared<const std::string>(wire::print_json(push.get())),
		[sender](const ConnState &connection) { return &connection == sender || connection.receives_jobs(); });
	return code_reply(call.request, outcome == JobLauncher::Outcome::started ? 1 : 0);
}

} // namespace qel::docservice
