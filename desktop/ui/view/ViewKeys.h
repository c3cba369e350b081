// The keys of the document view as the viewer takes them: the navigation
// keys as 256 + their Windows virtual-key code, other keys by the character
// they type when it is below 256.
#ifndef QEL_DESKTOP_UI_VIEW_KEYS_H
#define QEL_DESKTOP_UI_VIEW_KEYS_H

#include <QString>

namespace qel::desktop::ui {

struct ViewKey {
    enum Kind {
        viewer, // hand code to the viewer
        none,   // taken by the view, nothing to do (F1)
        ignore, // not the view's: swallowed
    } kind;
    int code = 0;
};

// The Qt key and the text it typed.
ViewKey MapViewKey(int qt_key, const QString &text);

} // namespace qel::desktop::ui

#endif
