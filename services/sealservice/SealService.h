// The PDF seal service's host: its network loop, the TLS listener with its
// static files, each connection's key-notice subscription, dispatch, and the
// key notices sent to subscribed connections.
#ifndef QEL_SEALSERVICE_SEAL_SERVICE_H
#define QEL_SEALSERVICE_SEAL_SERVICE_H

#include "CmdDispatcher.h"
#include "SealServiceSettings.h"
#include "ServiceLoop.h"
#include "WebServer.h"

#include <chrono>
#include <memory>
#include <unordered_map>

namespace qel::sealservice {

class SealService : private service::WsHandler
{
public:
	SealService(const SealServiceSettings &settings, service::KeyTable &keys, service::KeyWaitTiming key_wait = {});
	~SealService();
	SealService(const SealService &) = delete;
	SealService &operator=(const SealService &) = delete;

	// Checks the key file and binds the listener; false with failure() saying
	// which step failed and error() its code (0 for a key file others may
	// read, which failure() describes whole).
	bool start();
	const std::string &failure() const { return failure_; }
	int error() const { return error_; }
	uint16_t port() const { return server_.port(); }

	// One turn: the queued key notices go out, then network events are
	// handled for up to length.
	void poll(std::chrono::milliseconds length = service::ServiceLoop::slice);

	service::ServiceLoop &loop() { return loop_; }
	size_t connection_count() const { return connections_.size(); }

private:
	void on_open(const std::shared_ptr<service::WsConnection> &connection) override;
	void on_message(service::WsConnection &connection, std::string_view payload, bool text) override;
	void on_close(service::WsConnection &connection) override;

	struct Connection {
		std::shared_ptr<service::WsConnection> socket;
		bool subscribed = false;
	};

	SealServiceSettings settings_;
	service::KeyTable &keys_;
	service::ServiceLoop loop_;
	SealServiceContext context_;
	CmdDispatcher dispatcher_;
	service::WebServer server_;
	std::unordered_map<service::WsConnection *, Connection> connections_;
	std::string failure_;
	int error_ = 0;
};

} // namespace qel::sealservice

#endif
