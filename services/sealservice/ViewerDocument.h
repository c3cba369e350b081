// A document opened in the viewer library without a window, for one command:
// a handle of its own, closed and ended when the command is done.
#ifndef QEL_SEALSERVICE_VIEWER_DOCUMENT_H
#define QEL_SEALSERVICE_VIEWER_DOCUMENT_H

#include "VelinDLL.h"

#include <string>

namespace qel::sealservice {

class ViewerDocument
{
public:
	// application: the name the handle is made with; path in ANSI.
	ViewerDocument(const char *application, const std::string &path);
	~ViewerDocument();
	ViewerDocument(const ViewerDocument &) = delete;
	ViewerDocument &operator=(const ViewerDocument &) = delete;

	viewer_session *handle() const { return session_; }
	// The file opened as a document with at least one page.
	bool opened() const;

private:
	viewer_session *session_;
};

} // namespace qel::sealservice

#endif
