/*
 * Runs a WebSocket server on a system-chosen port that is its own WsHandler, stepping its loop in
 * slices on a background thread until stop_ is set. Every incoming frame is stored under lock_ for
 * frames(). Each frame is answered with its "req" echoed as "rep" and its "ctx" copied. Certain
 * req values delay the reply, push a broadcast first, enlarge the reply or close the connection.
 * open_ maps raw connection pointers to their shared_ptrs so a delayed reply can keep its
 * connection alive.
 */
#include "ScriptedServer.h"

#include "wire/Json.h"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <stdexcept>

namespace qel::test {

using namespace std::chrono_literals;
using qel::wire::get_int;
using qel::wire::get_string;
using qel::wire::Json;

ScriptedServer::ScriptedServer(std::optional<qel::services::TlsFiles> tls)
{
	qel::services::ServerOptions options;
	options.port = 0;
	options.tls = std::move(tls);
	server_.emplace(loop_.io(), options, static_cast<qel::services::WsHandler &>(*this));
	// A true result from start counts as failure, and its text comes from failure().
	if (server_->start())
		throw std::runtime_error("scripted server: " + server_->failure());
	thread_ = std::thread([this] {
		// Running in slices lets the thread check stop_ between them.
		while (!stop_)
			loop_.run_slice();
	});
}

ScriptedServer::~ScriptedServer()
{
	stop_ = true;
	thread_.join();
	// The server is reset only after the join, when the loop thread no longer touches it.
	server_.reset();
}

std::vector<std::string> ScriptedServer::frames()
{
	std::lock_guard<std::mutex> held(lock_);
	return frames_;
}

void ScriptedServer::on_open(const std::shared_ptr<qel::services::WsConnection> &connection)
{
	open_[connection.get()] = connection;
}

void ScriptedServer::on_close(qel::services::WsConnection &connection)
{
	open_.erase(&connection);
}

void ScriptedServer::on_message(qel::services::WsConnection &connection, std::string_view payload, bool)
{
	{
		std::lock_guard<std::mutex> held(lock_);
		frames_.emplace_back(payload);
	}
	const Json request = qel::wire::parse_frame(payload);
	// A frame without "req" is answered with an empty "rep".
	const std::string req = get_string(request.get(), "req") ? get_string(request.get(), "req") : "";
	Json reply(cJSON_CreateObject());
	cJSON_AddStringToObject(reply.get(), "rep", req.c_str());
	// "noctx" leaves the context out of the reply.
	if (const char *ctx = get_string(request.get(), "ctx"); ctx && req != "noctx")
		cJSON_AddStringToObject(reply.get(), "ctx", ctx);
	// "big" adds a fileData of size 'A' characters; without a size it is empty.
	if (req == "big")
		cJSON_AddStringToObject(reply.get(), "fileData",
			std::string(static_cast<size_t>(get_int(request.get(), "size").value_or(0)), 'A').c_str());
	auto text = std::make_shared<const std::string>(qel::wire::print_json(reply.get()));
	const auto later = [&](std::chrono::milliseconds delay) {
		auto timer = std::make_shared<boost::asio::steady_timer>(loop_.io(), delay);
		// The timer captures itself to stay alive until it fires, and captures the connection's
		// shared_ptr from open_. The wait's error is ignored, so the reply is sent either way.
		timer->async_wait([timer, connection = open_[&connection], text](auto) { connection->send(text); });
	};
	if (req == "slow")
		later(std::chrono::milliseconds(get_int(request.get(), "delay").value_or(0)));
	else if (req == "push") {
		// The unsolicited broadcast goes first and the answer follows 50 ms later.
		connection.send(std::make_shared<const std::string>(R"({"msg":"MsgBroadcast","title":"UKeyPush"})"));
		later(50ms);
	} else if (req == "close")
		connection.close();
	else
		connection.send(text);
}

std::string Url(uint16_t port, const char *scheme)
{
	return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/websocket";
}

} // namespace qel::test
