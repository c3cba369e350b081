/*
 * Checks an address as UTF-8 with IsWebAddress, and only then asks the desktop to open it, parsed
 * strictly.
 */
#include "ShellOpen.h"

#include "desktop/logic/text/WebAddress.h"

#include <QDesktopServices>
#include <QUrl>

namespace qel::desktop::ui {

bool OpenWebAddress(const QString &address)
{
    const QByteArray text = address.toUtf8();
    if (!IsWebAddress({text.constData(), static_cast<size_t>(text.size())}))
        return false;
    return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

} // namespace qel::desktop::ui
