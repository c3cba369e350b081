// The key agent: while at least one key is plugged in it keeps an outgoing
// WebSocket connection to the hub, announces each key ("register", then
// "destroy" when it goes), sends heartbeats and answers the hub's requests
// with the shared seal commands; once the last key has been gone for
// five seconds it closes the connection. Every step, event and command runs
// on the thread that calls step(); key waits run on the loop's timer.
#ifndef QEL_KEYAGENT_KEY_AGENT_H
#define QEL_KEYAGENT_KEY_AGENT_H

#include "AgentSettings.h"
#include "services/sealcommands/SealCommands.h"
#include "services/common/ServiceLoop.h"
#include "services/common/WsClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::keyagent {

using Milliseconds = std::chrono::milliseconds;

struct AgentOptions {
	std::filesystem::path configuration;  // qelUKeyService.cfg
	std::filesystem::path seal_image_dir; // the agent's own folder
	std::filesystem::path open_link_dir;  // the agent's private folder of opened files' links
	// A monotonic clock; the steady clock when not given.
	std::function<Milliseconds()> now;
	Milliseconds poll{1000}; // network time of one step
	services::KeyWaitTiming key_wait = {};
};

// The key table's push text of the agent: the printed "register" or
// "destroy" message of the key.
std::string key_topic_text(const services::KeyRecord &record, services::KeyTable::Change change);

class KeyAgent : private services::WsClientHandler
{
public:
	static constexpr Milliseconds retry_gap{10000};
	static constexpr Milliseconds close_after_last_key{5000};

	KeyAgent(services::KeyTable &keys, AgentOptions options);
	~KeyAgent();
	KeyAgent(const KeyAgent &) = delete;
	KeyAgent &operator=(const KeyAgent &) = delete;

	// One step: queued key notifications, then the connection's rules, then
	// network events for the poll time.
	void step();

private:
	void on_connect_error(const boost::system::error_code &error) override;
	void on_handshake(int status) override;
	void on_message(std::string_view payload, bool text) override;
	void on_close() override;

	Milliseconds now() const { return options_.now(); }
	void notify_key(const std::string &serial, bool plugged);
	void send_heartbeat();
	void send(const wire::Json &message);
	bool may_attempt() const;
	void attempt();

	services::KeyTable &keys_;
	services::KeyWork key_work_;
	services::KeySigner signer_;
	AgentOptions options_;
	// Before the loop: connections the loop still holds use it until it ends.
	std::unique_ptr<boost::asio::ssl::context> tls_;
	services::ServiceLoop loop_;
	sealcommands::SealCommandContext context_;
	sealcommands::SealDispatcher dispatcher_;
	AgentSettings settings_;
	std::shared_ptr<services::WsClient> connection_;
	// The hub's connection as the commands see it; made again for each.
	std::unique_ptr<sealcommands::SealConnection> hub_;
	std::unique_ptr<services::KeyWalk> announcing_; // the present keys, after a handshake

	std::vector<std::string> known_; // the serials announced to the hub, in announcement order
	bool connected_ = false;         // a handshake succeeded on the current connection
	bool closed_ = false;            // that connection closed since
	std::optional<Milliseconds> last_attempt_;
	Milliseconds last_removal_{0};
	Milliseconds last_heartbeat_{0};
};

} // namespace qel::keyagent

#endif
