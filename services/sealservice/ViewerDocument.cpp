/*
 * Ties one viewer library handle to the object's life: it is made and opened in the constructor,
 * then closed and ended in the destructor, but only when a handle came back.
 */
#include "ViewerDocument.h"

namespace qel::sealservice {

ViewerDocument::ViewerDocument(const char *application, const std::string &path) : session_(VelinDllInit(application))
{
	if (session_)
		VelinDllOpen(session_, nullptr, path.c_str());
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

} // namespace qel::sealservice
