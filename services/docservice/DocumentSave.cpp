#include "DocumentSave.h"

#include "wire/AnsiText.h"

namespace qel::docservice {

namespace {

enum class Kind { pdf, ofd, unsaved };

// Only a PDF document has its file's bytes in the core, and only kinds that
// cannot be signed answer a signature count of -1.
Kind kind_of(core_session *document)
{
	int length = -1;
	if (dllVelinMReadAll(document, nullptr, &length) == 0 && length >= 0)
		return Kind::pdf;
	return dllVelinMSignList(document, nullptr) == -1 ? Kind::unsaved : Kind::ofd;
}

} // namespace

bool save_document(core_session *document, const std::string &ansi_path, bool incremental)
{
	if (!document || ansi_path.empty())
		return false;
	const Kind kind = kind_of(document);
	if (kind == Kind::unsaved)
		return false;
	const int result = dllVelinMSaveX(document, ansi_path.c_str(), incremental ? 1 : 0);
	return kind == Kind::pdf ? result == 1 : result == 0;
}

bool save_document_at(core_session *document, const services::AllowedRoots &roots, const std::string &path, bool incremental)
{
	const auto entry = roots.entry(path);
	const auto library_path = entry ? wire::to_ansi(entry->library_path().c_str()) : std::nullopt;
	return library_path && save_document(document, *library_path, incremental);
}

} // namespace qel::docservice
