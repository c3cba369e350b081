// Saving a document to a path a peer named.
#ifndef QEL_DOCSERVICE_DOCUMENT_SAVE_H
#define QEL_DOCSERVICE_DOCUMENT_SAVE_H

#include "services/common/PeerPaths.h"
#include "coreface/CoreDocument.h"

#include <string>

namespace qel::docservice {

// Saves to the path (UTF-8) when the connection may name it, into the
// folder checked there: a link swapped in for one of its folders meanwhile
// is not followed. A failed save leaves both the path and the open document
// as they were.
bool save_document_at(coreface::CoreDocument &document, const services::PeerPaths &paths, const std::string &path,
	bool incremental = true);

} // namespace qel::docservice

#endif
