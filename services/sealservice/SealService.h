// The PDF seal service's host: its network loop, the TLS listener with its
// static files, each connection's key-notice subscription, dispatch of the
// shared seal commands and ws_TransFile, and the key notices sent to
// subscribed connections.
#ifndef QEL_SEALSERVICE_SEAL_SERVICE_H
#define QEL_SEALSERVICE_SEAL_SERVICE_H

#include "services/common/CommandServer.h"
#include "services/sealcommands/SealCommands.h"
#include "SealServiceSettings.h"
#include "services/common/ServiceLoop.h"

#include <chrono>

namespace qel::sealservice {

// ws_TransFile, and the service's table: the shared commands, then it.
sealcommands::Json trans_file(sealcommands::SealCall &call);
sealcommands::SealCommandTable seal_service_commands();

class SealService
{
public:
	SealService(const SealServiceSettings &settings, services::KeyTable &keys, services::KeyWaitTiming key_wait = {});
	~SealService();
	SealService(const SealService &) = delete;
	SealService &operator=(const SealService &) = delete;

	// Checks the key file and binds the listener; false with failure() saying
	// which step failed and error() its code (0 for a key file others may
	// read, which failure() describes whole).
	bool start();
	const std::string &failure() const { return failure_; }
	int error() const { return error_; }
	// Once started: what keeps pages of some of its names out, if anything.
	const std::string &notice() const { return server_.notice(); }
	uint16_t port() const { return server_.port(); }

	// One turn: the queued key notices go out, then network events are
	// handled for up to length.
	void poll(std::chrono::milliseconds length = services::ServiceLoop::slice);

	services::ServiceLoop &loop() { return loop_; }
	size_t connection_count() const { return server_.connection_count(); }

private:
	SealServiceSettings settings_;
	services::KeyTable &keys_;
	services::KeyWork key_work_;
	services::KeySigner signer_;
	services::ServiceLoop loop_;
	sealcommands::SealCommandContext context_;
	sealcommands::SealDispatcher dispatcher_;
	services::CommandServer<sealcommands::SealConnection> server_;
	std::string failure_;
	int error_ = 0;
};

} // namespace qel::sealservice

#endif
