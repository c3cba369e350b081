#include "DocumentSave.h"

namespace qel::docservice {

SaveOutcome save_document_at(coreface::CoreDocument &document, const services::AllowedRoots &roots,
	const std::string &path, coreface::SaveHow how)
{
	const auto entry = roots.entry(path);
	if (!entry)
		return {false, {QEL_SAVE_PATH, "the path is not in a folder the service may save in"}};
	if (document.save(entry->library_path(), how) == coreface::SaveResult::saved)
		return {true, {}};
	return {false, document.failure()};
}

} // namespace qel::docservice
