// What the document service keeps per WebSocket connection: the push
// subscription, the login or job client it proved to be, and the one open
// document with its path and the random
// file identifier that names it to this connection's peer. A path that is a
// temporary file of the service (an uploaded document's) is removed once the
// document no longer uses it.
#ifndef QEL_DOCSERVICE_CONN_STATE_H
#define QEL_DOCSERVICE_CONN_STATE_H

#include "services/keys/KeyWait.h"
#include "core/include/dllVelinM.h"

#include <cjson/cJSON.h>

#include <string>

namespace qel::docservice {

class ConnState
{
public:
	ConnState() = default;
	~ConnState();
	ConnState(const ConnState &) = delete;
	ConnState &operator=(const ConnState &) = delete;

	bool subscribed = false; // to pushes
	bool logged_in = false;
	// The connection presented the token of a client started for a job.
	bool job_client = false;
	// Signing jobs are pushed only to clients: logged in, or started for one.
	bool receives_jobs() const { return logged_in || job_client; }
	services::RequestKeys keys; // what the request in hand waited for

	// A new file identifier: 128 random bits, so that a peer cannot guess
	// another connection's and none repeats an earlier document's.
	static std::string new_file_id();
	// Takes the handle as the connection's document under the file
	// identifier, closing and ending the previous one, and returns the
	// identifier.
	const std::string &attach_document(core_session *handle, std::string path, std::string file_id = new_file_id());
	// Closes and ends the document, if any.
	void release_document();

	core_session *document() const { return document_; }
	const std::string &path() const { return path_; }
	void set_path(std::string path);
	// The document's path is the service's own temporary file.
	void set_temporary_path(std::string path);
	const std::string &file_id() const { return file_id_; }

	// The document when the request's "fileId" names it, else null.
	core_session *document_for(const cJSON *request) const;

private:
	core_session *document_ = nullptr;
	void remove_temporary_file();

	std::string path_;
	std::string file_id_;
	bool temporary_ = false;
};

} // namespace qel::docservice

#endif
