/*
 * Drives the agent from step(): pushed key texts go to notify_key, which keeps known_ and forwards
 * them, then the connection rules run, then the loop runs for the poll time. attempt() rereads the
 * settings and starts a WsClient that calls back into this object's on_* methods. on_handshake
 * sets connected_ and walks the present keys to announce them; on_close sets closed_ and drops the
 * connection and hub_. Requests from the hub go through dispatcher_, with hub_ as their connection
 * state.
 */
#include "KeyAgent.h"

#include "services/common/AllowedRoots.h"
#include "services/keys/KeyTexts.h"
#include "wire/TimeText.h"
#include "platform/ipc/event_log.h"
#include "platform/ipc/user_account.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace qel::keyagent {

namespace {

// Cap on the masked text of one message printed to the log.
constexpr size_t logged_message_bytes = 4096;

wire::Json topic_message(const char *topic, std::string_view serial)
{
	wire::Json message(cJSON_CreateObject());
	cJSON_AddStringToObject(message.get(), "topic", topic);
	cJSON_AddStringToObject(message.get(), "sn", std::string(serial).c_str());
	cJSON_AddStringToObject(message.get(), "source", "qel");
	return message;
}

Milliseconds steady_now()
{
	return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

std::string key_topic_text(const services::KeyRecord &record, services::KeyTable::Change change)
{
	// Any change other than plugged is reported as "destroy".
	const char *topic = change == services::KeyTable::Change::plugged ? "register" : "destroy";
	return wire::print_json(topic_message(topic, services::json_text(record.serial())).get(), false);
}

KeyAgent::KeyAgent(services::KeyTable &keys, AgentOptions options)
	: keys_(keys), key_work_(keys_, services::PinGuard::of_services()), signer_(key_work_),
	  options_(std::move(options)), context_{key_work_, signer_, services::SealImageFolder(options_.seal_image_dir), {},
										options_.key_wait, {}, &loop_.io()},
	  dispatcher_(sealcommands::seal_dispatcher(context_, sealcommands::shared_seal_commands()))
{
	// Filled here so that now() can call options_.now without a check.
	if (!options_.now)
		options_.now = steady_now;
}

KeyAgent::~KeyAgent()
{
	if (connection_) {
		connection_->detach();
		connection_->close();
	}
}

void KeyAgent::step()
{
	// Push texts are parsed back into JSON; one without both "topic" and "sn" is dropped, and any
	// topic other than "register" counts as a removal.
	for (const std::string &text : keys_.take_pushes()) {
		const wire::Json message = wire::parse_frame(text);
		const char *topic = wire::get_string(message.get(), "topic");
		const char *serial = wire::get_string(message.get(), "sn");
		if (topic && serial)
			notify_key(serial, std::string_view(topic) == "register");
	}
	const bool keys_present = !known_.empty();
	if (connected_) {
		if (closed_) {
			if (keys_present && may_attempt())
				attempt();
		} else if (!keys_present) {
			if (now() - last_removal_ > close_after_last_key && connection_)
				connection_->close();
		} else if (now() - last_heartbeat_ > Milliseconds(settings_.heartbeat) * 1000) {
			send_heartbeat();
			last_heartbeat_ = now();
		}
	} else if (keys_present && may_attempt()) {
		attempt();
	}
	loop_.run_slice(options_.poll);
}

// Attempts are ten seconds apart, and none starts while one is still
// connecting.
bool KeyAgent::may_attempt() const
{
	// A connection object without a handshake is still connecting. Otherwise, with the last
	// attempt at 0 ms, the next may start once now() exceeds 10000.
	if (connection_ && !connected_)
		return false;
	return !last_attempt_ || now() - *last_attempt_ > retry_gap;
}

void KeyAgent::attempt()
{
	// Settings are reread on every attempt, so an edited configuration applies from the next
	// connection.
	if (const std::string problem = read_agent_settings(options_.configuration, settings_); !problem.empty()) {
		std::printf("%s\n", problem.c_str());
		platform::report_event(agent_name, platform::EventType::warning, problem);
	}
	// Roots come from the fresh settings and the effective user id.
	context_.roots =
		services::AllowedRoots(services::root_folders(settings_.allowed_roots, geteuid()), options_.open_link_dir);
	// Set before the checks: a refused URL leaves closed_ true and last_attempt_ set, so step()
	// retries it only after retry_gap.
	connected_ = false;
	closed_ = false;
	last_attempt_ = now();
	const auto url = wire::WsUrl::parse(settings_.url);
	std::string failure;
	if (!url)
		failure = "the hub's URL cannot be read: " + settings_.url;
	else if (!url->tls && !url->on_loopback()) // the hub's requests carry PINs
		failure = "the hub's URL must be wss:// unless the hub is on loopback: " + settings_.url;
	else if (url->tls)
		tls_ = services::client_tls_context(settings_.ca_file, failure);
	if (!failure.empty()) {
		std::printf("-- Connection error: %s\n", failure.c_str());
		platform::report_event(agent_name, platform::EventType::error, failure);
		closed_ = true;
		return;
	}
	hub_ = std::make_unique<sealcommands::SealConnection>();
	hub_->page = "hub";
	// The previous connection's announcement walk stops; the new one starts at the handshake.
	announcing_.reset();
	services::ClientOptions client;
	client.listener_account = platform::account_id(settings_.hub_user);
	connection_ = services::WsClient::start(loop_.io(), *url, tls_.get(), *this, client);
}

void KeyAgent::notify_key(const std::string &serial, bool plugged)
{
	// A repeated plug is not added twice to known_ but is still sent. A removal always updates
	// last_removal_, even for an unknown serial, which pushes back the close.
	const auto found = std::find(known_.begin(), known_.end(), serial);
	if (plugged && found == known_.end())
		known_.push_back(serial);
	if (!plugged) {
		if (found != known_.end())
			known_.erase(found);
		last_removal_ = now();
	}
	send(topic_message(plugged ? "register" : "destroy", serial));
}

void KeyAgent::send_heartbeat()
{
	wire::Json message(cJSON_CreateObject());
	cJSON_AddStringToObject(message.get(), "topic", "heart");
	cJSON_AddStringToObject(message.get(), "UTC", wire::utc_text(std::time(nullptr)).c_str());
	send(message);
}

void KeyAgent::send(const wire::Json &message)
{
	// Each message is logged, but it is sent only on a handshaken, unclosed connection; anything
	// sent while disconnected is dropped.
	std::printf("###\nsend:%s\n###\n", wire::masked_for_log(message.get(), logged_message_bytes).c_str());
	if (connection_ && connected_ && !closed_)
		connection_->send(std::make_shared<const std::string>(wire::print_json(message.get())));
}

void KeyAgent::on_connect_error(const boost::system::error_code &error)
{
	if (error == boost::asio::error::access_denied) {
		const std::string problem = "the hub's port " + settings_.url + " is held by a process of another user";
		std::printf("-- Connection failed! %s\n", problem.c_str());
		platform::report_event(agent_name, platform::EventType::error, problem);
		return;
	}
	std::printf("-- Connection error: %d\n", error.value());
}

void KeyAgent::on_handshake(int status)
{
	// Only 101 (Switching Protocols) counts as connected; any other status leaves connected_
	// false.
	if (status != 101) {
		std::printf("-- Connection failed! HTTP code %d\n", status);
		return;
	}
	std::printf("-- Connected\n");
	// The first heartbeat follows one interval after the handshake.
	last_heartbeat_ = now();
	connected_ = true;
	// The walk calls notify_key for each present key, which re-sends "register" and adds it to
	// known_; its end callback drops announcing_.
	announcing_ = std::make_unique<services::KeyWalk>(
		loop_.io(), keys_, options_.key_wait,
		[this](const services::KeyRecord &key) {
			notify_key(services::json_text(key.serial()), true);
			return false;
		},
		[this](uint32_t) { announcing_.reset(); });
}

void KeyAgent::on_message(std::string_view payload, bool)
{
	if (!connection_ || !hub_)
		return;
	// hold() here and release() in the reply callback bracket each request. The callback owns a
	// copy of connection_, so the WsClient outlives on_close's reset until the reply arrives.
	connection_->hold();
	dispatcher_.dispatch(payload, *hub_, [connection = connection_](std::optional<std::string> reply) {
		if (reply) {
			// The reply is parsed only to mask it for the log; the unparsed text is what is sent.
			const wire::Json printed = wire::parse_frame(*reply);
			std::printf("###\nsend:%s\n###\n", wire::masked_for_log(printed.get(), logged_message_bytes).c_str());
			connection->send(std::make_shared<const std::string>(std::move(*reply)));
		}
		connection->release();
	});
}

void KeyAgent::on_close()
{
	if (connected_)
		std::printf("-- Disconnected\n");
	// closed_ lets step() reconnect while keys remain.
	closed_ = true;
	announcing_.reset();
	hub_.reset(); // a request still waiting for its keys is not answered
	if (connection_) {
		connection_->detach();
		connection_.reset();
	}
}

} // namespace qel::keyagent
