/*
 * Builds the document service from its settings and runs it. The constructor fills the
 * ServiceContext that every command receives: settings, login check, per-page login limits, jobs,
 * keys, transfer folder, signer and broadcast. poll then drives one turn of key pushes, job
 * reaping and network events.
 */
#include "DocService.h"

#include "Login.h"

#include <unistd.h>

namespace qel::docservice {

namespace {

// The job launcher and the peer policy below both take these settings, so they agree on the
// session user and job folders.
JobSettings job_settings(const DocServiceSettings &settings)
{
	JobSettings jobs;
	jobs.client_program = settings.client_program();
	jobs.job_dir = settings.transfer_dir;
	jobs.user_job_dir = settings.user_job_dir;
	jobs.session_user = settings.session_user;
	jobs.display = settings.display;
	return jobs;
}

// The login file is never served; peers are the user the jobs go to.
services::ServerOptions server_options(const DocServiceSettings &settings)
{
	services::ServerOptions options =
		services::listener_options(settings, service_name, settings.configuration_file(), {settings.login_file});
	// The policy is a callable, so the served user is worked out each time it is asked, from the
	// job settings copied into it and the effective user id.
	options.peers =
		services::PeerPolicy([jobs = job_settings(settings)] { return served_session_user(jobs, geteuid()); });
	return options;
}

} // namespace

DocService::DocService(const DocServiceSettings &settings, services::KeyTable &keys, const LoginCheck *login,
	CommandTable commands)
	: settings_(settings), keys_(keys), key_work_(keys_, services::PinGuard::of_services()), signer_(key_work_),
	  jobs_(job_settings(settings_)),
	  transfer_(settings_.transfer_dir, settings_.max_transfer_file, settings_.max_transfer_folder),
	  page_login_failures_(login_failure_burst, login_failure_interval),
	  context_{settings_, login, &page_login_failures_, &jobs_, &keys_, 0, {}, {},
		  services::AllowedRoots::of_service(settings_.transfer_dir, settings_.allowed_roots, settings_.open_link_dir)},
	  dispatcher_(document_dispatcher(context_, std::move(commands))),
	  server_(
		  loop_.io(), server_options(settings_),
		  [this](std::string_view frame, ConnState &connection, Dispatcher::Answer answer) {
			  dispatcher_.dispatch(frame, connection, std::move(answer));
		  },
		  [this](const services::WsConnection &connection) {
			  return std::make_unique<ConnState>(connection.page(), &transfer_);
		  }),
	  pool_(loop_.io())
{
	dispatcher_.use_pool(pool_, [](const ConnState &connection) { return connection.page(); });
	// Filled in here, after the loop, signer and key work are built; the initializer list gives
	// context_ port 0 and empty members for them.
	context_.broadcast = [this](std::shared_ptr<const std::string> text, const Recipients &to) {
		return broadcast(std::move(text), to);
	};
	context_.io = &loop_.io();
	context_.transfer = &transfer_;
	context_.signer = &signer_;
	context_.key_work = &key_work_;
}

DocService::~DocService() = default;

boost::system::error_code DocService::start()
{
	const auto error = server_.start();
	// Stored after start because commands read it, for example to tell a launched signing client
	// which port to reach.
	context_.port = server_.port();
	return error;
}

void DocService::poll()
{
	for (auto &push : keys_.take_pushes())
		broadcast(std::make_shared<const std::string>(std::move(push)));
	jobs_.reap();
	loop_.run_slice();
}

void DocService::run(const std::function<bool()> &stop)
{
	// stop is asked before each turn, so a stop that answers true at once means no turn runs.
	while (!stop())
		poll();
}

size_t DocService::open_documents() const
{
	size_t open = 0;
	// Each connection holding a document adds one; the comparison adds as 0 or 1.
	server_.for_each_connection([&](const ConnState &connection) { open += connection.document() != nullptr; });
	return open;
}

} // namespace qel::docservice
