// The document view's pages on paper and as image files: the print, direct
// print and print preview commands over QPrinter, and the page shown saved
// as an image.
#ifndef QEL_DESKTOP_UI_VIEW_PRINTING_H
#define QEL_DESKTOP_UI_VIEW_PRINTING_H

#include <QPrinter>

namespace qel::desktop::ui {

class DocumentView;

// Takes over ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW and
// IDC_EXPORT (the page shown as a PNG or BMP file).
void RoutePrintCommands(DocumentView &view);

// Draws every page (or the printer's page range) onto the printer, each
// filling the printable area; then the view shows the page and the
// resolution it had.
void PrintPages(DocumentView &view, QPrinter *printer);

} // namespace qel::desktop::ui

#endif
