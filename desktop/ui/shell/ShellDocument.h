// The main window's one document in both programs: a PDF or OFD file
// opened through the viewer into the view's window, its signatures in the
// signature table and the signature pane, the save rules, and the file
// commands (new, open, save, save as, close) of the main window.
#ifndef QEL_DESKTOP_UI_SHELL_DOCUMENT_H
#define QEL_DESKTOP_UI_SHELL_DOCUMENT_H

#include "desktop/ui/dialogs/FileChooser.h"
#include "MainWindow.h"
#include "desktop/logic/signatures/SignatureTable.h"
#include "viewer/include/VelinDLL.h"
#include "ViewDocument.h"

#include <QObject>

#include <functional>
#include <optional>

namespace qel::desktop::ui {

class ShellDocument : public QObject, public ViewDocument {
    Q_OBJECT
public:
    // Takes over the file commands and the documents the window is handed.
    ShellDocument(MainWindow &window, FileChooser &files);
    ~ShellDocument() override;

    // The view's window record for the viewer; null: no window.
    void SetView(const viewer_host *view) { view_ = view; }
    // What draws the seals of stored OFD signatures (the seal tool asks the
    // seal library); documents opened from now on use it.
    void SetOfdSealImage(ofd_seal_image_fn seal_image) { ofdSealImage_ = seal_image; }

    // Closes the open document, then opens the file: its signatures fill
    // the table and the pane, its pages the page boxes, and it heads the
    // recent-file list. False, with the reason told, when it cannot be read
    // or holds no page; it then leaves the list.
    bool Open(const QString &path);
    // Saves the open document to path (the viewer's incremental save):
    // false, with the reason told and the document still modified, when the
    // file cannot be written or the save failed.
    bool Save(const QString &path);
    // The save command: the save rule's when it takes the save; else to the
    // override when one is set, else to path; an empty path asks for a name.
    // The document then is that file.
    bool DoSave(const QString &path);
    // Saves to path, which the document then is (heading the recent-file
    // list); the override is dropped.
    bool SaveAs(const QString &path);
    // A rule that takes over the save command (a signing job's document):
    // its result, or nothing to leave the save to the document.
    void SetSaveRule(std::function<std::optional<bool>()> rule) { saveRule_ = std::move(rule); }
    // Why the key made no signature when a save failed (a PDF's signatures
    // are made while it is saved): the line the message gives, taken once;
    // empty when the key was not at fault.
    void SetSigningFailureCause(std::function<std::string()> cause) { signingFailureCause_ = std::move(cause); }
    // Shows the 0-based page and announces it with PageChanged.
    void GoToPage(int page);
    // Closes the open document; the window is left with none.
    void Close();
    // Before the document goes: asks whether to save it when modified
    // (question: "%1" for the path; none: the standard one). False when the
    // user cancels or the save failed.
    bool SaveModified(const QString &question = {});

    bool IsOpen() const { return viewer_ != nullptr; }
    viewer_session *Viewer() const override { return viewer_; }
    QString Path() const override { return path_; }
    bool IsModified() const { return modified_; }
    void SetModified(bool modified) override { modified_ = modified; }
    // A signature was placed and is not saved yet.
    bool HasUnsavedSignature() const override { return unsavedSignature_; }
    void SetUnsavedSignature() override { unsavedSignature_ = true; }
    // The next save command writes here instead (a document rewritten to a
    // new file before signing).
    void SetSaveOverride(const QString &path) override { saveOverride_ = path; }
    QString SaveOverride() const override { return saveOverride_; }
    SignatureTable &Signatures() override { return signatures_; }

signals:
    // A document was opened: its page count (the gateway reports it).
    void Opened(int page_count);
    // The open document was closed.
    void Closed();
    // The view is to take up the 0-based page (verification of its seals);
    // delivered through the event loop.
    void PageChanged(int page);

private:
    void Tell(const QString &caption, const QString &text);
    void PostPageChanged(int page);
    // Signatures queued for a save are fields once it is made: their slots
    // take the records the document now holds.
    void RefreshUnsavedSlots();
    void OpenChosen();

    MainWindow &window_;
    FileChooser &files_;
    const viewer_host *view_ = nullptr;
    ofd_seal_image_fn ofdSealImage_;
    viewer_session *viewer_ = nullptr;
    QString path_;
    QString saveOverride_;
    bool modified_ = false;
    bool unsavedSignature_ = false;
    SignatureTable signatures_;
    std::function<std::optional<bool>()> saveRule_;
    std::function<std::string()> signingFailureCause_;
};

} // namespace qel::desktop::ui

#endif
