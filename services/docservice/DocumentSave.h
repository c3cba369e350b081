// Saving a document to a path a peer named.
#ifndef QEL_DOCSERVICE_DOCUMENT_SAVE_H
#define QEL_DOCSERVICE_DOCUMENT_SAVE_H

#include "services/common/PeerPaths.h"
#include "coreface/CoreDocument.h"

#include <string>

namespace qel::docservice {

// What a save of the service came to: saved, or why not (a cause of
// qel_save.h and its words, which a reply gives as "msg").
struct SaveOutcome {
	bool saved = false;
	coreface::Failure failure;
};

// Saves to the path (UTF-8) when the connection may name it, into the folder checked
// there: a link swapped in for one of its folders meanwhile is not followed.
// A failed save leaves both the path and the open document as they were.
SaveOutcome save_document_at(coreface::CoreDocument &document, const services::PeerPaths &paths,
	const std::string &path, coreface::SaveHow how = coreface::SaveHow::incremental);

} // namespace qel::docservice

#endif
