// The document view as the viewer core's host window: the viewer_host
// record whose calls (title, posted page, sizes, repaint, capture, cursor,
// modifiers, clipboard, password, links) land on the view.
#ifndef QEL_DESKTOP_UI_VIEWER_HOST_H
#define QEL_DESKTOP_UI_VIEWER_HOST_H

#include "viewer/include/VelinDLL.h"

#include <QImage>

namespace qel::desktop::ui {

class DocumentView;

// The viewer's canvas over an image's pixels.
inline viewer_canvas CanvasOf(QImage &image)
{
    return {image.bits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine())};
}

class ViewerHost {
public:
    explicit ViewerHost(DocumentView &view);
    ViewerHost(const ViewerHost &) = delete;
    ViewerHost &operator=(const ViewerHost &) = delete;

    // The record a document opens its viewer with; it points back at this
    // object, which lives as long as the view.
    const viewer_host *Record() const { return &record_; }

private:
    static void SetTitle(void *user, const uint16_t *title, int length);
    static void Post(void *user, unsigned message, uintptr_t wparam, intptr_t lparam);
    static void ClientSize(void *user, int *width, int *height);
    static void WorkArea(void *user, int *width, int *height);
    static void Invalidate(void *user);
    static void SetCapture(void *user);
    static void ReleaseCapture(void *user);
    static int HasCapture(void *user);
    static void SetCursor(void *user, viewer_cursor cursor);
    static int Modifiers(void *user);
    static void SetClipboard(void *user, const uint16_t *text, int length);
    static int AskPassword(void *user, const char *prompt, char *password, int capacity);
    static void OpenUri(void *user, const char *uri);

    DocumentView &view_;
    viewer_host record_ = {};
    bool captured_ = false;
};

} // namespace qel::desktop::ui

#endif
