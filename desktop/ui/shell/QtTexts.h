// Qt's own texts (file dialogs, standard buttons, context menus of edits)
// in Chinese, like the rest of the programs: the translations Debian ships
// with Qt (qt6-translations-l10n).
#ifndef QEL_DESKTOP_UI_QT_TEXTS_H
#define QEL_DESKTOP_UI_QT_TEXTS_H

class QCoreApplication;

namespace qel::desktop::ui {

// Installs Qt's simplified Chinese translations into the application; false
// when they are not installed (Qt's texts then stay English).
bool UseChineseQtTexts(QCoreApplication &app);

} // namespace qel::desktop::ui

#endif
