/*
 * Owns the single viewer session and the main window's file commands. The constructor binds new,
 * open, close, save and save-as to this object, with close and both saves tied to an open session.
 * Open, New, Close and a requested document each go through SaveModified before the document is
 * replaced. Open tears down any session, starts a fresh one and loads the signature records into
 * the table and the pane. Save writes through the viewer and marks the table saved; DoSave picks
 * the target from the save rule, the override or a file dialog, then calls SaveAs.
 */
#include "ShellDocument.h"

#include "desktop/logic/document/DocumentFiles.h"
#include "desktop/logic/signatures/OfdSealPicture.h"
#include "desktop/logic/signatures/SignatureSlot.h"
#include "wire/Utf8Text.h"
#include "desktop/ui/dialogs/WaitCursor.h"
#include "viewer/include/qel_viewer.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace qel::desktop::ui {

namespace {
// toStdString yields UTF-8, which is the form handed to the viewer.
std::string Native(const QString &path)
{
    return path.toStdString();
}
} // namespace

ShellDocument::ShellDocument(MainWindow &window, FileChooser &files)
    : window_(window), files_(files), ofdSealImage_(OfdSealPicture)
{
    CommandSet &commands = window_.Commands();
    // The state's first field follows IsOpen() for the commands that need a document.
    auto open = [this] { return CommandState{IsOpen(), false}; };
    // New only closes the current document after the save question; it opens nothing.
    commands.SetHandler(ID_FILE_NEW, [this] {
        if (SaveModified())
            Close();
    });
    commands.SetHandler(ID_FILE_OPEN, [this] { OpenChosen(); });
    commands.SetHandler(
        ID_FILE_CLOSE,
        [this] {
            if (SaveModified())
                Close();
        },
        open);
    commands.SetHandler(
        ID_FILE_SAVE, [this] { DoSave(path_); }, open);
    commands.SetHandler(
        ID_FILE_SAVE_AS, [this] { DoSave({}); }, open);
    connect(&window_, &MainWindow::DocumentRequested, this, [this](const QString &path) {
        if (SaveModified())
            Open(path);
    });
}

ShellDocument::~ShellDocument()
{
    // Closes and exits the session if one is still open when this object is destroyed.
    if (viewer_) {
        VelinDllClose(viewer_);
        VelinDllExit(&viewer_);
    }
}

void ShellDocument::Tell(const QString &caption, const QString &text)
{
    window_.Prompts().Tell(&window_, Prompter::Icon::warning, caption, text);
}

void ShellDocument::RefreshUnsavedSlots()
{
    // Only slots that are in use and flagged not yet saved are re-read from the viewer by their
    // field name. The queued record is replaced with the one the saved document holds.
    for (int k = 0; k < SignatureTable::kSlots; ++k) {
        sign_info &slot = signatures_.At(k);
        if (GetSlotWord(slot, SlotWord::inUse) && GetSlotWord(slot, SlotWord::notYetSaved)) {
            const std::string name(wire::field_text(slot.name));
            VelinDllSignGet(viewer_, name.c_str(), &slot);
        }
    }
}

void ShellDocument::PostPageChanged(int page)
{
    // A zero timer defers the signal, so listeners run after the current call returns.
    QTimer::singleShot(0, this, [this, page] { emit PageChanged(page); });
}

void ShellDocument::OpenChosen()
{
    // The dialog starts in the current document's directory. The save question comes only after a
    // file is chosen, so cancelling the dialog never asks it.
    const QString path = files_.OpenFile(&window_, "打开", QFileInfo(path_).absolutePath(),
                                         "PDF/OFD 文件 (*.pdf *.ofd);;PDF 文件 (*.pdf);;OFD 文件 (*.ofd)");
    if (!path.isEmpty() && SaveModified())
        Open(path);
}

bool ShellDocument::Open(const QString &path)
{
    window_.ShowProgress(true);
    // Close runs before the checks, so a failed open still leaves no document.
    Close();
    const std::string file = Native(path);
    QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        window_.ShowProgress(false);
        window_.RemoveRecentFile(info.absoluteFilePath());
        Tell(window_.Title(), QString("无法打开文档！\n(%1)").arg(path));
        return false;
    }

    unsavedSignature_ = false;
    // Each document gets a new session, and the OFD seal-image callback is set before the file is
    // opened.
    viewer_ = VelinDllInit(window_.Identity().program.c_str());
    VelinDllSetOFDGetSignatureImage(viewer_, ofdSealImage_);
    VelinDllOpen(viewer_, view_, file.c_str());
    const int pages = VelinDllPageCount(viewer_);
    // Zero pages counts as a failure. The reason is read from the session before it is closed, and
    // the file leaves the recent list.
    if (pages <= 0) {
        const std::string why = OpenFailureText(qelViewerFailure(viewer_, nullptr, 0));
        VelinDllClose(viewer_);
        VelinDllExit(&viewer_);
        window_.ShowProgress(false);
        window_.RemoveRecentFile(info.absoluteFilePath());
        Tell(window_.Title(), QString("无法打开文档！\n(%1)").arg(path) +
                                  (why.empty() ? QString() : "\n" + QString::fromStdString(why)));
        return false;
    }
    path_ = info.absoluteFilePath();
    modified_ = false;
    window_.AddRecentFile(path_);

    // The table has room for its slots only; a document with more
    // signatures shows the first of them.
    const int listed = VelinDllSignList(viewer_, nullptr);
    if (listed > 0) {
        std::vector<sign_info> records(static_cast<size_t>(listed));
        VelinDllSignList(viewer_, records.data());
        // If kSlots were 10 and 12 signatures were listed, only the first 10 would be copied and
        // reach the pane.
        const int kept = std::min(listed, SignatureTable::kSlots);
        std::copy_n(records.begin(), kept, signatures_.Slots());
        signatures_.TakeListed(kept);
        SignatureListPane *pane = window_.SignaturePane();
        pane->Clear();
        for (int k = 0; k < kept; ++k)
            pane->AddSignature(k, &signatures_.At(k));
        pane->Root()->setExpanded(true);
    }
    window_.SetPageCount(pages);
    window_.PropertiesPane()->ShowVerifyResult(nullptr);
    window_.ShowProgress(false);
    // Posted, so PageChanged reaches listeners after the Opened signal emitted below.
    PostPageChanged(VelinDllPageNo(viewer_));
    emit Opened(pages);
    return true;
}

bool ShellDocument::Save(const QString &path)
{
    if (!viewer_)
        return false;
    const std::string file = Native(path);
    // A file that cannot be written is refused before the viewer attempts the save.
    if (!CanWriteFile(file)) {
        Tell(window_.Title(), QString("文档被占用，请关闭后再执行保存操作！\n(%1)").arg(path));
        return false;
    }
    int result;
    {
        // The wait cursor lasts only for the viewer's save call.
        WaitCursor wait;
        result = VelinDllSave(viewer_, file.c_str());
    }
    if (result != 0) {
        // A failed save leaves the file and the document as they were: with
        // the key back, the same save makes the signatures.
        const ProgramProfile &profile = window_.Profile();
        // When the callback gives a non-empty cause, it replaces the viewer's own failure text in
        // the message.
        const std::string cause = signingFailureCause_ ? signingFailureCause_() : std::string();
        const QString why = cause.empty()
                                ? QString::fromStdString(SaveFailureText(qelViewerFailure(viewer_, nullptr, 0)))
                                : "UKey未能签名，文件未作改动：" + QString::fromStdString(cause);
        Tell(window_.Title() + profile.saveFailedCaption, profile.saveFailedText.arg(path) + "\n" + why);
        return false;
    }
    // After a successful save, queued signature slots are re-read and the table and both flags are
    // marked as saved.
    TouchFile(file);
    RefreshUnsavedSlots();
    signatures_.MarkSaved();
    modified_ = false;
    unsavedSignature_ = false;
    PostPageChanged(VelinDllPageNo(viewer_));
    return true;
}

bool ShellDocument::DoSave(const QString &path)
{
    if (!viewer_)
        return false;
    // A rule that returns a value decides the whole save, leaving the override untouched. nullopt
    // falls through to the normal path.
    if (saveRule_)
        if (const auto saved = saveRule_())
            return *saved;
    // An empty path (save as) ignores any override; otherwise the override wins over path once and
    // is cleared either way. For example, path a.pdf with override b.pdf saves to b.pdf.
    QString target = path.isEmpty() ? QString() : saveOverride_.isEmpty() ? path : saveOverride_;
    saveOverride_.clear();
    if (target.isEmpty()) {
        // The dialog offers only the current document's type, decided by its .ofd suffix.
        const bool ofd = path_.endsWith(".ofd", Qt::CaseInsensitive);
        target = files_.SaveFile(&window_, "另存为", path_, ofd ? "OFD 文件 (*.ofd)" : "PDF 文件 (*.pdf)",
                                 ofd ? "ofd" : "pdf");
        if (target.isEmpty())
            return false;
    }
    return SaveAs(target);
}

bool ShellDocument::SaveAs(const QString &path)
{
    // Also clears the override for callers that bypass DoSave.
    saveOverride_.clear();
    if (!Save(path))
        return false;
    // path_ changes only after the save succeeded.
    path_ = QFileInfo(path).absoluteFilePath();
    window_.AddRecentFile(path_);
    return true;
}

void ShellDocument::GoToPage(int page)
{
    if (!viewer_)
        return;
    VelinDllToPage(viewer_, page);
    PostPageChanged(VelinDllPageNo(viewer_));
}

void ShellDocument::Close()
{
    // The signature table is cleared even without a session; the rest runs only when one is open.
    signatures_.Clear();
    unsavedSignature_ = false;
    if (!viewer_)
        return;
    window_.SignaturePane()->Clear();
    VelinDllToPage(viewer_, 0);
    VelinDllClose(viewer_);
    VelinDllExit(&viewer_);
    path_.clear();
    saveOverride_.clear();
    modified_ = false;
    window_.SetPageCount(0);
    window_.PropertiesPane()->ShowVerifyResult(nullptr);
    window_.update();
    emit Closed();
}

bool ShellDocument::SaveModified(const QString &question)
{
    // With no session or no changes there is nothing to ask, and true lets the caller proceed.
    if (!viewer_ || !modified_)
        return true;
    const Prompter::Answer answer =
        window_.Prompts().Ask(&window_, Prompter::Icon::question, window_.Title(),
                              (question.isEmpty() ? QString("是否保存对%1的更改？") : question).arg(path_),
                              Prompter::Buttons::yesNoCancel);
    if (answer == Prompter::Answer::cancel)
        return false;
    // Yes saves in place through DoSave, so a rule or override still applies and a failed save
    // returns false. No proceeds without saving.
    if (answer == Prompter::Answer::yes)
        return DoSave(path_);
    return true;
}

} // namespace qel::desktop::ui
