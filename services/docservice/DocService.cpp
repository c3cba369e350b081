#include "DocService.h"

#include <unistd.h>

#include <cstdio>

namespace qel::docservice {

namespace {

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

service::ServerOptions server_options(const DocServiceSettings &settings)
{
	service::ServerOptions options;
	options.address = settings.address;
	options.port = settings.port;
	if (settings.ssl)
		options.tls = service::TlsFiles{settings.certificate, settings.key};
	std::vector<std::filesystem::path> never_served = {settings.configuration_file(), settings.login_file};
	if (settings.ssl)
		never_served.push_back(settings.key);
	options.files = std::make_shared<service::StaticFiles>(settings.web_root, std::move(never_served));
	options.origins = service::OriginPolicy(settings.allowed_origins);
	options.peers = service::PeerPolicy([jobs = job_settings(settings)] { return served_session_user(jobs, geteuid()); });
	options.server_name = service_name;
	options.max_message = settings.max_message;
	options.max_write_queue = settings.max_write_queue;
	return options;
}

} // namespace

DocService::DocService(const DocServiceSettings &settings, service::KeyTable &keys, const LoginCheck *login,
	CommandTable commands)
	: settings_(settings), keys_(keys), jobs_(job_settings(settings_)),
	  login_failures_(login_failure_burst, login_failure_interval),
	  context_{settings_, login, &login_failures_, &jobs_, &keys_, 0, {}, {},
		  service::AllowedRoots::of_service(settings_.transfer_dir, settings_.allowed_roots, settings_.open_link_dir)},
	  dispatcher_(context_, std::move(commands)), server_(loop_.io(), server_options(settings_), *this)
{
	context_.broadcast = [this](std::shared_ptr<const std::string> text, const Recipients &to) {
		return broadcast(std::move(text), to);
	};
}

DocService::~DocService()
{
	server_.stop();
	connections_.clear();
}

boost::system::error_code DocService::start()
{
	const auto error = server_.start();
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
	while (!stop())
		poll();
}

int DocService::broadcast(std::shared_ptr<const std::string> text, const Recipients &to)
{
	if (!text || text->empty())
		return 0;
	int reached = 0;
	// A send may close a connection whose queue is full; its on_close comes
	// from the network later, so the map does not change under this loop.
	for (auto &[socket, connection] : connections_) {
		if (!connection.state->push || (to && !to(*connection.state)))
			continue;
		connection.socket->send(text);
		reached++;
	}
	return reached;
}

size_t DocService::open_documents() const
{
	size_t open = 0;
	for (const auto &[socket, connection] : connections_)
		open += connection.state->document() != nullptr;
	return open;
}

void DocService::on_open(const std::shared_ptr<service::WsConnection> &connection)
{
	connections_[connection.get()] = Connection{connection, std::make_unique<ConnState>()};
	std::printf("%s connected!\n", connection->peer().c_str());
}

void DocService::on_message(service::WsConnection &connection, std::string_view payload, bool)
{
	const auto found = connections_.find(&connection);
	if (found == connections_.end())
		return;
	// The reply goes out after any push the command made.
	if (auto reply = dispatcher_.dispatch(payload, *found->second.state))
		connection.send(std::make_shared<const std::string>(std::move(*reply)));
}

void DocService::on_close(service::WsConnection &connection)
{
	const auto found = connections_.find(&connection);
	if (found == connections_.end())
		return;
	std::printf("%s closed!\n", connection.peer().c_str());
	connections_.erase(found);
}

} // namespace qel::docservice
