// What the document view needs of the window's one document: its viewer
// handle, its signature table and the marks a signature leaves on it.
#ifndef QEL_DESKTOP_UI_VIEW_DOCUMENT_H
#define QEL_DESKTOP_UI_VIEW_DOCUMENT_H

#include "desktop/logic/signatures/SignatureTable.h"
#include "viewer/include/VelinDLL.h"

#include <QString>

namespace qel::desktop::ui {

class ViewDocument {
public:
    virtual ~ViewDocument() = default;

    // Null while no document is open.
    virtual viewer_session *Viewer() const = 0;
    virtual QString Path() const = 0;
    virtual SignatureTable &Signatures() = 0;
    virtual void SetModified(bool modified) = 0;
    // A signature was placed and is not saved yet.
    virtual bool HasUnsavedSignature() const = 0;
    virtual void SetUnsavedSignature() = 0;
    // The next save writes here (the document was rewritten to a new file).
    virtual void SetSaveOverride(const QString &path) = 0;
    virtual QString SaveOverride() const = 0;
};

} // namespace qel::desktop::ui

#endif
