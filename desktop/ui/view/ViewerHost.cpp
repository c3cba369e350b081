/*
 * Fills a viewer_host record with static callbacks whose user pointer is this object, so each call
 * from the viewer core lands on the DocumentView. Title changes and posted page numbers become the
 * view's signals. Size queries read the widget and its screen, and repaint requests schedule a
 * widget update. Capture is only a flag; cursors, modifiers, clipboard text, password prompts and
 * links map onto Qt and the shell.
 */
#include "ViewerHost.h"

#include "DocumentView.h"
#include "desktop/ui/dialogs/ShellOpen.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QScreen>

#include <cstring>

namespace qel::desktop::ui {

namespace {
// Every callback recovers its host from the user pointer the constructor stored in the record.
ViewerHost &Self(void *user)
{
    return *static_cast<ViewerHost *>(user);
}

// The length counts UTF-16 code units, not bytes.
QString FromUtf16(const uint16_t *text, int length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}
} // namespace

ViewerHost::ViewerHost(DocumentView &view) : view_(view)
{
    // Self depends on user being this; copying is deleted, so the pointer handed to the viewer
    // keeps naming this object.
    record_.user = this;
    record_.set_parent_title = &SetTitle;
    record_.post_parent_message = &Post;
    record_.client_size = &ClientSize;
    record_.work_area = &WorkArea;
    record_.invalidate = &Invalidate;
    record_.set_capture = &SetCapture;
    record_.release_capture = &ReleaseCapture;
    record_.has_capture = &HasCapture;
    record_.set_cursor = &SetCursor;
    record_.modifiers = &Modifiers;
    record_.set_clipboard_text = &SetClipboard;
    record_.ask_password = &AskPassword;
    record_.open_uri = &OpenUri;
}

void ViewerHost::SetTitle(void *user, const uint16_t *title, int length)
{
    emit Self(user).view_.TitleChanged(FromUtf16(title, length));
}

void ViewerHost::Post(void *user, unsigned message, uintptr_t, intptr_t lparam)
{
    // Only page notices are acted on, with the page number carried in lparam; every other message
    // is dropped.
    if (message != WM_VIEWER_PAGE)
        return;
    DocumentView &view = Self(user).view_;
    const int page = static_cast<int>(lparam);
    // Queued, so PageShown is emitted from the event loop after the viewer's call has returned,
    // not inside it.
    QMetaObject::invokeMethod(
        &view, [&view, page] { emit view.PageShown(page); }, Qt::QueuedConnection);
}

void ViewerHost::ClientSize(void *user, int *width, int *height)
{
    *width = Self(user).view_.width();
    *height = Self(user).view_.height();
}

void ViewerHost::WorkArea(void *user, int *width, int *height)
{
    const QScreen *screen = Self(user).view_.screen();
    // Without a screen the work area falls back to 640 by 480.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
    *width = area.width();
    *height = area.height();
}

void ViewerHost::Invalidate(void *user)
{
    Self(user).view_.update();
}

void ViewerHost::SetCapture(void *user)
{
    // No Qt mouse grab is taken; the flag only answers HasCapture.
    Self(user).captured_ = true;
}

void ViewerHost::ReleaseCapture(void *user)
{
    Self(user).captured_ = false;
}

int ViewerHost::HasCapture(void *user)
{
    return Self(user).captured_ ? 1 : 0;
}

void ViewerHost::SetCursor(void *user, viewer_cursor cursor)
{
    DocumentView &view = Self(user).view_;
    switch (cursor) {
    case VIEWER_CURSOR_HAND:
        view.setCursor(Qt::OpenHandCursor);
        break;
    case VIEWER_CURSOR_WAIT:
        view.setCursor(Qt::WaitCursor);
        break;
    // Any other cursor the viewer asks for shows the arrow.
    default:
        view.setCursor(Qt::ArrowCursor);
        break;
    }
}

int ViewerHost::Modifiers(void *)
{
    const Qt::KeyboardModifiers held = QApplication::keyboardModifiers();
    // Only Shift and Ctrl are reported; holding both sets both bits.
    return (held & Qt::ShiftModifier ? VIEWER_MODIFIER_SHIFT : 0) |
           (held & Qt::ControlModifier ? VIEWER_MODIFIER_CTRL : 0);
}

void ViewerHost::SetClipboard(void *, const uint16_t *text, int length)
{
    QApplication::clipboard()->setText(FromUtf16(text, length));
}

int ViewerHost::AskPassword(void *user, const char *prompt, char *password, int capacity)
{
    bool given = false;
    QString typed = QInputDialog::getText(&Self(user).view_, QApplication::applicationDisplayName(),
                                          QString::fromUtf8(prompt), QLineEdit::Password, {}, &given);
    QByteArray bytes = typed.toUtf8();
    // Blanks the typed text once it has been converted to UTF-8.
    typed.fill(QChar(' '));
    // Strictly less than capacity leaves room for the terminator: with capacity 16, at most 15
    // bytes are accepted. On cancel or overlong input the buffer is untouched and 0 is returned.
    const bool fits = given && bytes.size() < capacity;
    if (fits) {
        std::memcpy(password, bytes.constData(), static_cast<size_t>(bytes.size()));
        password[bytes.size()] = '\0';
    }
    // The UTF-8 copy is zeroed on every path, whether or not it was handed over.
    bytes.fill('\0');
    return fits ? 1 : 0;
}

void ViewerHost::OpenUri(void *, const char *uri)
{
    OpenWebAddress(QString::fromUtf8(uri));
}

} // namespace qel::desktop::ui
