// What the document service keeps per WebSocket connection: the page it
// speaks for, the push subscription, the login or job client it proved to
// be, the logins refused of late, and the one open document with its path
// and the random file identifier that names it to this connection's peer.
// In the transfer folder the connection owns what it had written there (its
// number names it), and its document holds the file it reads there; a path
// that is a temporary file of the service (an uploaded document's) is
// removed once the document no longer uses it, and the rest of its files
// once the connection goes.
#ifndef QEL_DOCSERVICE_CONN_STATE_H
#define QEL_DOCSERVICE_CONN_STATE_H

#include "services/common/TransferFolder.h"
#include "services/keys/KeyWait.h"
#include "Login.h"
#include "RateLimit.h"
#include "coreface/CoreDocument.h"
#include "wire/LongStrings.h"

#include <optional>
#include <string>
#include <vector>

namespace qel::docservice {

class ConnState
{
public:
	// page: whom the connection speaks for (WsConnection::page); transfer:
	// the service's transfer folder, none when it has none.
	explicit ConnState(std::string page = {}, services::TransferFolder *transfer = nullptr);
	~ConnState();
	ConnState(const ConnState &) = delete;
	ConnState &operator=(const ConnState &) = delete;

	const std::string &page() const { return page_; }
	// The owner of its files in the transfer folder.
	services::TransferFolder::Owner number() const { return number_; }

	bool subscribed = false; // to pushes
	bool logged_in = false;
	RateLimit refused_logins{login_failure_burst, login_failure_interval};
	// The connection presented the token of a client started for a job of
	// this page.
	std::optional<std::string> job_client_of;
	// Signing jobs are pushed only to clients: logged in, or started for a
	// job of the same page.
	bool receives_jobs_of(const std::string &page) const { return logged_in || job_client_of == page; }
	services::RequestKeys keys; // what the request in hand waited for

	// A new file identifier: 128 random bits, so that a peer cannot guess
	// another connection's and none repeats an earlier document's.
	static std::string new_file_id();
	// Takes the document as the connection's under the file identifier,
	// closing and ending the previous one, and returns the identifier.
	const std::string &attach_document(coreface::CoreDocument document, std::string path,
		std::string file_id = new_file_id());
	// Closes and ends the document, if any.
	void release_document();

	const coreface::CoreDocument *document() const { return document_ ? &*document_ : nullptr; }
	const std::string &path() const { return path_; }
	void set_path(const std::string &path);
	// The document's path is the service's own temporary file.
	void set_temporary_path(const std::string &path);
	const std::string &file_id() const { return file_id_; }

	// The document when the request's "fileId" names it, else null.
	coreface::CoreDocument *document_for(const wire::Request &request);

	// The keys of the document's signatures that wait for its next save,
	// which makes them; forgotten once it is saved or goes.
	void note_unsaved_signature(std::string serial);
	const std::vector<std::string> &unsaved_signers() const { return unsaved_signers_; }
	void saved() { unsaved_signers_.clear(); }

private:
	void remove_temporary_file();
	// The document reads the file at path_: it holds it when it lies in the
	// transfer folder.
	void hold_path();

	std::string page_;
	services::TransferFolder *transfer_;
	services::TransferFolder::Owner number_;
	std::optional<coreface::CoreDocument> document_;

	std::string path_;
	std::string file_id_;
	bool temporary_ = false;
	std::vector<std::string> unsaved_signers_;
};

} // namespace qel::docservice

#endif
