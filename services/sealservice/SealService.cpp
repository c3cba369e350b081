#include "SealService.h"

#include <cstdio>

namespace qel::sealservice {

namespace {

service::ServerOptions server_options(const SealServiceSettings &settings)
{
	service::ServerOptions options;
	options.address = settings.address;
	options.port = settings.port;
	options.tls = service::TlsFiles{settings.certificate, settings.key};
	options.files = std::make_shared<service::StaticFiles>(settings.web_root,
		std::vector<std::filesystem::path>{settings.configuration_file(), settings.key});
	options.origins = service::OriginPolicy(settings.allowed_origins);
	options.peers = service::PeerPolicy([user = settings.session_user] { return service::account_id(user); });
	options.server_name = service_name;
	options.max_message = settings.max_message;
	options.max_write_queue = settings.max_write_queue;
	return options;
}

} // namespace

SealService::SealService(const SealServiceSettings &settings, service::KeyTable &keys, service::KeyWaitTiming key_wait)
	: settings_(settings), keys_(keys),
	  context_{keys_, service::SealImageFolder(settings_.seal_image_dir), settings_.transfer_dir, key_wait,
		  service::AllowedRoots::of_service(settings_.transfer_dir, settings_.allowed_roots, settings_.open_link_dir)},
	  dispatcher_(context_, seal_service_commands()), server_(loop_.io(), server_options(settings_), *this)
{
}

SealService::~SealService()
{
	server_.stop();
	connections_.clear();
}

bool SealService::start()
{
	if (const std::string problem = key_file_problem(settings_.key); !problem.empty()) {
		failure_ = problem + ": TLS not started";
		error_ = 0;
		return false;
	}
	if (const auto error = server_.start()) {
		failure_ = server_.failure();
		error_ = error.value();
		return false;
	}
	return true;
}

void SealService::poll(std::chrono::milliseconds length)
{
	for (auto &notice : keys_.take_pushes()) {
		const auto text = std::make_shared<const std::string>(std::move(notice));
		// A send may close a connection whose queue is full; its on_close
		// comes from the network later, so the map does not change here.
		for (auto &[socket, connection] : connections_)
			if (connection.subscribed)
				connection.socket->send(text);
	}
	loop_.run_slice(length);
}

void SealService::on_open(const std::shared_ptr<service::WsConnection> &connection)
{
	connections_[connection.get()] = Connection{connection, false};
	std::printf("%s connected!\n", connection->peer().c_str());
}

void SealService::on_message(service::WsConnection &connection, std::string_view payload, bool)
{
	const auto found = connections_.find(&connection);
	if (found == connections_.end())
		return;
	if (auto reply = dispatcher_.dispatch(payload, found->second.subscribed))
		connection.send(std::make_shared<const std::string>(std::move(*reply)));
}

void SealService::on_close(service::WsConnection &connection)
{
	if (connections_.erase(&connection))
		std::printf("%s closed!\n", connection.peer().c_str());
}

} // namespace qel::sealservice
