#include "DocumentSave.h"

namespace qel::docservice {

bool save_document_at(coreface::CoreDocument &document, const services::AllowedRoots &roots, const std::string &path,
	bool incremental)
{
	const auto entry = roots.entry(path);
	return entry && document.save(entry->library_path(), incremental) == coreface::SaveResult::saved;
}

} // namespace qel::docservice
