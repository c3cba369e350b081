// The document view inside the client's main window, over a document opened
// through the real viewer core, with scripted message boxes and file
// choosers.
#pragma once

#include "desktop/logic/app/AppIdentity.h"
#include "desktop/ui/view/DocumentView.h"
#include "desktop/logic/settings/SettingsKey.h"
#include "viewer/include/VelinDLL.h"

#include "QtTestSupport.h"

#include <QDir>
#include <QTest>

#include <deque>
#include <string>

namespace qel::desktop::test {

// Keeps a picture of a window among the build's test artefacts.
inline void SaveArtefact(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(QEL_TEST_ARTEFACT_DIR);
    QDir().mkpath(folder);
    image.save(folder + "/" + name);
}

// Save dialogs answered from a script; an empty answer cancels.
struct ScriptedFiles : ui::FileChooser {
    struct Asked {
        QString caption, start, filter;
    };
    std::vector<Asked> asked;
    std::deque<QString> answers;

    QString Next()
    {
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString OpenFile(QWidget *, const QString &caption, const QString &start, const QString &filter) override
    {
        asked.push_back({caption, start, filter});
        return Next();
    }
    QString SaveFile(QWidget *, const QString &caption, const QString &start, const QString &filter,
                     const QString &) override
    {
        asked.push_back({caption, start, filter});
        return Next();
    }
    QString Folder(QWidget *, const QString &caption, const QString &start) override
    {
        asked.push_back({caption, start, {}});
        return Next();
    }
};

// The window's document as far as the view sees it: one viewer handle.
struct TestDocument : ui::ViewDocument {
    ~TestDocument() override { Close(); }

    // Opens the file into the view's window; false when it has no page.
    bool Open(const viewer_host *view, const std::string &file)
    {
        Close();
        viewer = VelinDllInit("VelinMSignTool");
        VelinDllOpen(viewer, view, file.c_str());
        path = QString::fromStdString(file);
        return VelinDllPageCount(viewer) > 0;
    }
    void Close()
    {
        if (!viewer)
            return;
        VelinDllClose(viewer);
        VelinDllExit(&viewer);
    }

    viewer_session *Viewer() const override { return viewer; }
    QString Path() const override { return path; }
    SignatureTable &Signatures() override { return table; }
    void SetModified(bool on) override { modified = on; }
    bool HasUnsavedSignature() const override { return unsaved; }
    void SetUnsavedSignature() override { unsaved = true; }
    void SetSaveOverride(const QString &to) override { saveOverride = to; }
    QString SaveOverride() const override { return saveOverride; }

    viewer_session *viewer = nullptr;
    QString path;
    SignatureTable table;
    bool modified = false;
    bool unsaved = false;
    QString saveOverride;
};

// The main window with the view in its middle, shown on the offscreen
// screen; the document is opened by the test.
struct ViewShell {
    explicit ViewShell(ui::ViewerCalls calls = {})
        : window(identity, prompter, ui::ShellTimings{60000, 60000, 0}),
          view(new ui::DocumentView({window, document, files, calls, [] { return qint64(4242); }}))
    {
        window.SetView(view);
        window.resize(1000, 800);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // The viewer talks to the view while it closes.
    ~ViewShell() { document.Close(); }
    bool Open(const std::string &file)
    {
        const bool opened = document.Open(view->Host(), file);
        window.SetPageCount(VelinDllPageCount(document.viewer));
        view->DocumentChanged();
        return opened;
    }
    // The page the viewer shows, 0-based.
    int Page() const { return VelinDllPageNo(document.viewer); }
    int Dpi() const { return VelinDllGetCurrentDPI(document.viewer); }

    AppIdentity identity = GatewayClientIdentity();
    ScriptedPrompter prompter;
    ScriptedFiles files;
    TestDocument document;
    ui::MainWindow window;
    ui::DocumentView *view;
};

} // namespace qel::desktop::test
