// The document service's host: its network loop with a work pool for the
// heavy commands, the listener, the state of every WebSocket connection,
// dispatch, pushes to subscribed connections and the signing jobs it
// started.
#ifndef QEL_DOCSERVICE_DOC_SERVICE_H
#define QEL_DOCSERVICE_DOC_SERVICE_H

#include "services/common/CommandServer.h"
#include "Commands.h"
#include "JobLaunch.h"
#include "services/keys/KeySigner.h"
#include "services/keys/KeyTable.h"
#include "services/keys/KeyWork.h"
#include "services/common/ServiceLoop.h"
#include "services/common/WorkPool.h"
#include "Settings.h"

#include <functional>
#include <memory>

namespace qel::docservice {

class LoginCheck;

class DocService
{
public:
	DocService(const DocServiceSettings &settings, services::KeyTable &keys, const LoginCheck *login,
		CommandTable commands = document_service_commands());
	~DocService();
	DocService(const DocService &) = delete;
	DocService &operator=(const DocService &) = delete;

	// Binds the listener; failure() says which step failed.
	boost::system::error_code start();
	const std::string &failure() const { return server_.failure(); }
	// Once started: what keeps pages of some of its names out, if anything.
	const std::string &notice() const { return server_.notice(); }
	uint16_t port() const { return server_.port(); }

	// One turn of the loop: the queued key pushes go out, ended jobs are
	// reaped, then network events are handled for one slice.
	void poll();
	// Turns until stop() answers true (asked before every turn).
	void run(const std::function<bool()> &stop);

	services::ServiceLoop &loop() { return loop_; }

	// Loop thread only.
	int broadcast(std::shared_ptr<const std::string> text, const Recipients &to = {})
	{
		return server_.broadcast(std::move(text), to);
	}
	size_t connection_count() const { return server_.connection_count(); }
	size_t open_documents() const;

private:
	DocServiceSettings settings_;
	services::KeyTable &keys_;
	services::KeyWork key_work_;
	// Before the server: the documents of its connections keep blocks of it.
	services::KeySigner signer_;
	services::ServiceLoop loop_;
	JobLauncher jobs_;
	services::TransferFolder transfer_;
	RateLimits page_login_failures_;
	ServiceContext context_;
	Dispatcher dispatcher_;
	services::CommandServer<ConnState> server_;
	// Last, so it goes first: no work runs once connections' states go.
	services::WorkPool pool_;
};

} // namespace qel::docservice

#endif
