// The document service's host: its network loop, the listener, the state of
// every WebSocket connection, dispatch, pushes to subscribed connections and
// the signing jobs it started.
#ifndef QEL_DOCSERVICE_DOC_SERVICE_H
#define QEL_DOCSERVICE_DOC_SERVICE_H

#include "Dispatcher.h"
#include "JobLaunch.h"
#include "KeyTable.h"
#include "ServiceLoop.h"
#include "Settings.h"
#include "WebServer.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace qel::docservice {

class LoginCheck;

class DocService : private service::WsHandler
{
public:
	// Refused logins at once, and the time after which one more is checked.
	static constexpr int login_failure_burst = 5;
	static constexpr std::chrono::seconds login_failure_interval{3};

	DocService(const DocServiceSettings &settings, service::KeyTable &keys, const LoginCheck *login,
		CommandTable commands = document_service_commands());
	~DocService();
	DocService(const DocService &) = delete;
	DocService &operator=(const DocService &) = delete;

	// Binds the listener; failure() says which step failed.
	boost::system::error_code start();
	const std::string &failure() const { return server_.failure(); }
	uint16_t port() const { return server_.port(); }

	// One turn of the loop: the queued key pushes go out, ended jobs are
	// reaped, then network events are handled for one slice.
	void poll();
	// Turns until stop() answers true (asked before every turn).
	void run(const std::function<bool()> &stop);

	service::ServiceLoop &loop() { return loop_; }

	// Loop thread only.
	int broadcast(std::shared_ptr<const std::string> text, const Recipients &to = {});
	size_t connection_count() const { return connections_.size(); }
	size_t open_documents() const;

private:
	void on_open(const std::shared_ptr<service::WsConnection> &connection) override;
	void on_message(service::WsConnection &connection, std::string_view payload, bool text) override;
	void on_close(service::WsConnection &connection) override;

	struct Connection {
		std::shared_ptr<service::WsConnection> socket;
		std::unique_ptr<ConnState> state;
	};

	DocServiceSettings settings_;
	service::KeyTable &keys_;
	service::ServiceLoop loop_;
	JobLauncher jobs_;
	RateLimit login_failures_;
	ServiceContext context_;
	Dispatcher dispatcher_;
	service::WebServer server_;
	std::unordered_map<service::WsConnection *, Connection> connections_;
};

} // namespace qel::docservice

#endif
