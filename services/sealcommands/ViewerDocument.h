// A PDF file a peer named, opened in the viewer library without a window, for
// one command: opened once inside the service's allowed roots (a regular
// file, never through a link), the library reading that very file, with a
// handle of its own that is closed and ended when the command is done.
#ifndef QEL_SEALCOMMANDS_VIEWER_DOCUMENT_H
#define QEL_SEALCOMMANDS_VIEWER_DOCUMENT_H

#include "services/common/AllowedRoots.h"
#include "viewer/include/VelinDLL.h"

#include <string>
#include <vector>

namespace qel::sealcommands {

class ViewerDocument
{
public:
	// application: the name the handle is made with; path: UTF-8, as the
	// peer named it.
	ViewerDocument(const char *application, const services::AllowedRoots &roots, const char *path);
	~ViewerDocument();
	ViewerDocument(const ViewerDocument &) = delete;
	ViewerDocument &operator=(const ViewerDocument &) = delete;

	viewer_session *handle() const { return session_; }
	// The file opened as a document with at least one page.
	bool opened() const;

	// The stored bytes of the signature of that name (ANSI), as many as the
	// field holds (at most 2 MiB); none when it has none.
	std::vector<unsigned char> signature(const std::string &name) const;

	// Saves (incrementally) to the path it was opened from, into the folder
	// checked there; true when saved.
	bool save() const;

private:
	const services::AllowedRoots &roots_;
	std::string path_;
	viewer_session *session_ = nullptr;
};

} // namespace qel::sealcommands

#endif
