/*
 * Resolves the path through the peer's allowed entries and saves via that entry; a refused path
 * fails with QEL_SAVE_PATH, a failed save with the document's own failure.
 */
#include "DocumentSave.h"

namespace qel::docservice {

SaveOutcome save_document_at(coreface::CoreDocument &document, const services::PeerPaths &paths,
	const std::string &path, coreface::SaveHow how)
{
	const auto entry = paths.entry(path);
	if (!entry)
		return {false, {QEL_SAVE_PATH, "the path is not one this connection may save to"}};
	if (document.save(entry->library_path(), how) == coreface::SaveResult::saved)
		return {true, {}};
	return {false, document.failure()};
}

} // namespace qel::docservice
