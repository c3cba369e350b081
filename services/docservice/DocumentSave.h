// Saving a document of the core and telling whether it was saved: the core
// answers a PDF save with 1 and an OFD save with 0, and other kinds are
// never saved.
#ifndef QEL_DOCSERVICE_DOCUMENT_SAVE_H
#define QEL_DOCSERVICE_DOCUMENT_SAVE_H

#include "services/common/AllowedRoots.h"
#include "core/include/dllVelinM.h"

#include <string>

namespace qel::docservice {

// Saves to the ANSI path (incrementally unless told otherwise); the core
// writes a complete file beside it, renames it over the path and reopens it,
// so a failed save leaves both the path and the open document as they were.
bool save_document(core_session *document, const std::string &ansi_path, bool incremental = true);

// Saves to a path a peer named (UTF-8) when the roots allow it, into the
// folder checked there: a link swapped in for one of its folders meanwhile
// is not followed.
bool save_document_at(
	core_session *document, const services::AllowedRoots &roots, const std::string &path, bool incremental = true);

} // namespace qel::docservice

#endif
