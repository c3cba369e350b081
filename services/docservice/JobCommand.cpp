// ws_SignProEx: a browser page hands a signing job to the desktop client.
#include "Commands.h"
#include "JobLaunch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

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

// A key that names a PIN or a password, in any case: pin, PIN, pinCode,
// pwdMd5, password, userPasswd, passcode.
bool names_a_secret(const char *key)
{
	std::string lower(key);
	std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
	for (const char *secret : {"pin", "pwd", "passw", "passcode"})
		if (lower.find(secret) != std::string::npos)
			return true;
	return false;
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

// The job goes to the client without any PIN or password a page put into it
// (any field whose name holds one, at any depth): in the job file of a
// client started for it, and pushed to the clients that may take it (one
// started for a job of the same page, or logged in) and to the page that
// sent it.
Json sign_pro_ex(CommandCall &call)
{
	JobLauncher *jobs = call.service.jobs;
	if (!jobs || !jobs->client_present() || !has_job_urls(call.request))
		return code_reply(call.request, 0);
	const Json job(cJSON_Duplicate(call.request, true));
	if (!job)
		return code_reply(call.request, 0);
	wire::remove_members(job.get(), names_a_secret);
	const std::string &page = call.connection.page();
	const auto outcome = jobs->launch(*job, client_address(call.service.settings.address), call.service.port, page);
	if (outcome != JobLauncher::Outcome::started)
		std::fprintf(stderr, "signing job not started: %s\n", jobs->failure().c_str());
	if (outcome == JobLauncher::Outcome::no_job_file)
		return code_reply(call.request, 0);
	// A client already running takes the job from this push.
	const Json push = broadcast_message(job_title, job.get(), local_time_text(std::time(nullptr)));
	const ConnState *sender = &call.connection;
	call.service.broadcast(std::make_shared<const std::string>(wire::print_json(push.get())),
		[sender, &page](const ConnState &connection) {
			return &connection == sender || connection.receives_jobs_of(page);
		});
	return code_reply(call.request, outcome == JobLauncher::Outcome::started ? 1 : 0);
}

} // namespace qel::docservice
