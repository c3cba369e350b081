// The gateway client's window as the signing tests drive it: the main
// window with its gateway side, document and view, logged in to a gateway
// (the stand-in over software keys, or a scripted one), its file choosers
// answered by the test; and the pointer gestures of seal placement.
#pragma once

#include "desktop/ui/gateway/GatewayClientFrame.h"
#include "desktop/logic/signatures/SealLibraryChecks.h"
#include "desktop/logic/settings/SettingsKey.h"
#include "ViewFixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include <fstream>

namespace qel::desktop::test {

inline std::string WritePdfFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::vector<unsigned char> ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Types the PIN into the PIN dialog and accepts it.
inline std::function<void(QWidget *)> TypePin(std::string pin)
{
    return [pin](QWidget *dialog) {
        dialog->findChild<QLineEdit *>("Pin")->setText(QString::fromStdString(pin));
        static_cast<QDialog *>(dialog)->accept();
    };
}

// Chooses the cross-page settings (mode index, pages typed) and accepts.
inline std::function<void(QWidget *)> CrossPageSettings(int mode, const QString &pages)
{
    return [mode, pages](QWidget *dialog) {
        dialog->findChild<QComboBox *>("Mode")->setCurrentIndex(mode);
        dialog->findChild<QComboBox *>("Pages")->setEditText(pages);
        static_cast<QDialog *>(dialog)->accept();
    };
}

struct SigningRig {
    // A window that logs in to the gateway on port in job mode (no login
    // dialog); transport carries its requests.
    SigningRig(GatewayTransport &transport, int port, const std::filesystem::path &temp)
        : frame({window, settings, nullptr, transport, imaging, TempFolder(temp), [this] { return now; }}, files,
                SealLibraryChecks())
    {
        settings.jobMode = true;
        settings.gatewayPort = port;
        settings.gatewayUser = "admin";
        settings.gatewayPassword.assign("secret");
        window.resize(1100, 850);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ~SigningRig() { frame.Document().Close(); }

    void Login() { window.Commands().Trigger(ui::ID_VIEW_ESEAL); }
    ui::DocumentView *View() { return &frame.View(); }
    ui::ShellDocument &Document() { return frame.Document(); }
    viewer_session *Viewer() { return frame.Document().Viewer(); }
    SignatureTable &Table() { return frame.Document().Signatures(); }

    bool Open(const std::string &path)
    {
        const bool opened = frame.Document().Open(QString::fromStdString(path));
        // The whole page in the view, with the grey round it.
        if (opened)
            window.Commands().Action("IDC_VIEW_ZOOM_ONE_PAGE")->trigger();
        QCoreApplication::processEvents();
        return opened;
    }
    void GoToPage(int page)
    {
        View()->GoToPage(page);
        QCoreApplication::processEvents();
    }
    void Trigger(const char *command)
    {
        window.Commands().Refresh();
        window.Commands().Action(command)->trigger();
        QCoreApplication::processEvents();
    }
    bool Enabled(const char *command)
    {
        window.Commands().Refresh();
        return window.Commands().Action(command)->isEnabled();
    }
    void DoubleClick(QPoint at)
    {
        QTest::mouseDClick(View(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    // The right edge of the page shown, on the view's middle row.
    QPoint PageRightEdge()
    {
        const QImage shot = View()->grab().toImage();
        const int y = shot.height() / 2;
        for (int x = shot.width() - 1; x > 0; --x) {
            if (shot.pixelColor(x, y) == QColor(Qt::white))
                return QPoint(x, y);
        }
        return QPoint(shot.width() / 2, y);
    }
    // The field names of the table's in-use slots with their 0-based pages.
    std::vector<std::pair<std::string, int>> Signed()
    {
        std::vector<std::pair<std::string, int>> fields;
        for (int k = 0; k < SignatureTable::kSlots; ++k) {
            const sign_info &slot = Table().At(k);
            if (GetSlotWord(slot, SlotWord::inUse))
                fields.emplace_back(std::string(qel::wire::field_text(slot.name)), slot.page);
        }
        return fields;
    }

    AppIdentity identity = GatewayClientIdentity();
    GatewayClientSettings settings;
    ScriptedPrompter prompter;
    CoreSealImaging imaging;
    ScriptedFiles files;
    // The client's clock: it stands still, so a gateway that goes away is
    // found by the signing that needs it, never by the quiet-time watch of
    // a slow run.
    int64_t now = 0;
    ui::MainWindow window{identity, prompter, ui::ShellTimings{600000, 10, 0, 10}};
    ui::GatewayClientFrame frame;
};

} // namespace qel::desktop::test
