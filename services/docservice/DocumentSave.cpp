#include "DocumentSave.h"

namespace qel::docservice {

bool save_document_at(coreface::CoreDocument &document, const services::PeerPaths &paths, const std::string &path,
	bool incremental)
{
	const auto entry = paths.entry(path);
	return entry && document.save(entry->library_path(), incremental) == coreface::SaveResult::saved;
}

} // namespace qel::docservice
