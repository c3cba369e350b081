// File and folder choosers behind an interface, so tests pick the answer.
#ifndef QEL_DESKTOP_UI_FILE_CHOOSER_H
#define QEL_DESKTOP_UI_FILE_CHOOSER_H

#include <QString>

class QWidget;

namespace qel::desktop::ui {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Empty when the user cancels. Filters are Qt's "PNG File (*.png);;..." form.
    virtual QString OpenFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter) = 0;
    // Asks before replacing an existing file.
    virtual QString SaveFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter,
                             const QString &default_suffix) = 0;
    virtual QString Folder(QWidget *parent, const QString &caption, const QString &start) = 0;
};

class DialogFileChooser : public FileChooser {
public:
    QString OpenFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter) override;
    QString SaveFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter,
                     const QString &default_suffix) override;
    QString Folder(QWidget *parent, const QString &caption, const QString &start) override;
};

} // namespace qel::desktop::ui

#endif
