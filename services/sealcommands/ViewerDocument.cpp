#include "ViewerDocument.h"

#include "wire/AnsiText.h"

namespace qel::sealcommands {

ViewerDocument::ViewerDocument(const char *application, const services::AllowedRoots &roots, const char *path)
	: roots_(roots), path_(path ? path : "")
{
	const auto file = path ? roots.open(path) : std::nullopt;
	const auto library_path = file ? wire::to_ansi(file->library_path().c_str()) : std::nullopt;
	if (!library_path)
		return;
	session_ = VelinDllInit(application);
	if (session_)
		VelinDllOpen(session_, nullptr, library_path->c_str());
}

ViewerDocument::~ViewerDocument()
{
	if (!session_)
		return;
	VelinDllClose(session_);
	VelinDllExit(&session_);
}

bool ViewerDocument::opened() const
{
	return session_ && VelinDllPageCount(session_) > 0;
}

bool ViewerDocument::save() const
{
	const auto entry = roots_.entry(path_);
	const auto library_path = entry ? wire::to_ansi(entry->library_path().c_str()) : std::nullopt;
	return session_ && library_path && VelinDllSave(session_, library_path->c_str()) == 0;
}

} // namespace qel::sealcommands
