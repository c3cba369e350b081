// A WebSocket server on a free loopback port that answers the client
// library's tests from a script of request names, on a thread of its own.
#pragma once

#include "services/common/ServiceLoop.h"
#include "services/common/WebServer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qel::test {

// Answers "echo" at once, "slow" after "delay" ms, "push" with a push and
// then (50 ms later) its reply, "noctx" without ctx, "big" with a "fileData"
// of "size" bytes; "close" drops the connection. Keeps every frame it received.
class ScriptedServer : private qel::services::WsHandler
{
public:
	explicit ScriptedServer(std::optional<qel::services::TlsFiles> tls = std::nullopt);
	~ScriptedServer();

	uint16_t port() const { return server_->port(); }
	std::vector<std::string> frames();

private:
	void on_open(const std::shared_ptr<qel::services::WsConnection> &connection) override;
	void on_close(qel::services::WsConnection &connection) override;
	void on_message(qel::services::WsConnection &connection, std::string_view payload, bool) override;

	qel::services::ServiceLoop loop_;
	std::optional<qel::services::WebServer> server_;
	std::unordered_map<qel::services::WsConnection *, std::shared_ptr<qel::services::WsConnection>> open_;
	std::atomic<bool> stop_{false};
	std::thread thread_;
	std::mutex lock_;
	std::vector<std::string> frames_;
};

// "<scheme>://127.0.0.1:<port>/websocket"
std::string Url(uint16_t port, const char *scheme = "ws");

} // namespace qel::test
