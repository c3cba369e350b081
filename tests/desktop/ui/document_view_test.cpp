// The document view: its keys, buttons and wheel against a recording
// viewer, and paging, find, export and printing with the real viewer core
// on generated documents.
#include "desktop/ui/view/DocumentView.h"
#include "desktop/ui/view/ViewPrinting.h"
#include "ViewFixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>
#include <string>
#include <vector>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using namespace qel::desktop::test;
using qel::test::TempDir;

namespace {

// Writes a generated PDF with the given page count into the test's temporary folder and returns
// its full path, so each test opens a file of its own that goes away with its TempDir.
std::string WritePdf(const TempDir &dir, const std::string &name, int pages)
{
    const qel::test::Bytes pdf = qel::test::make_pdf(pages);
    const std::string file = dir.file(name);
    qel::test::write_file(file, std::string(pdf.begin(), pdf.end()));
    return file;
}

// What the view asked of a recording viewer, one text per call; the page
// it reports moves only when a test says so.
struct Recording {
    // One text per viewer call, in the order the view made them, such as "key 43" or "mouse 30 40
    // 1 1", so a test can compare the whole sequence at once.
    std::vector<std::string> calls;
    // The page pageNo reports; it changes only when a wheel press consumes pageAfterNextWheel.
    int page = 0;
    // -1 means no change is pending; a value of 0 or more becomes page on the next wheel call with
    // state 1 and then resets to -1, so later steps stay on that page.
    int pageAfterNextWheel = -1;
};
// The viewer calls below capture nothing and reach the recorder only through this pointer;
// RecordedView sets it in its constructor and clears it in its destructor, so only one
// RecordedView may be alive at a time.
Recording *recording = nullptr;

void Record(std::string call)
{
    recording->calls.push_back(std::move(call));
}

ViewerCalls RecordingCalls()
{
    ViewerCalls calls;
    calls.pageNo = [](viewer_session *) { return recording->page; };
    // Fixed answers whatever the document holds: the wheel test's resolution pane check expects
    // the 96 given here.
    calls.pageCount = [](viewer_session *) { return 10; };
    calls.currentDpi = [](viewer_session *) { return 96; };
    calls.handleKey = [](viewer_session *, int key) {
        Record("key " + std::to_string(key));
        return 0;
    };
    // Calls with state 0 are left out of the record, so the expected lists hold only presses
    // (state 1) and releases (state -1).
    calls.handleMouse = [](viewer_session *, int x, int y, int button, int state) {
        if (state != 0)
            Record("mouse " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(button) + " " +
                   std::to_string(state));
        return 0;
    };
    calls.handleMouseWheel = [](viewer_session *, int button, int state) {
        Record("wheel " + std::to_string(button) + " " + std::to_string(state));
        // Only the press half of a wheel step moves the page, so one press and release pair
        // crosses at most one page.
        if (state == 1 && recording->pageAfterNextWheel >= 0) {
            recording->page = recording->pageAfterNextWheel;
            recording->pageAfterNextWheel = -1;
        }
        return 0;
    };
    return calls;
}

// A view over a real three-page document whose input goes to the recorder.
struct RecordedView : ViewShell {
    // recording is set before Open so that viewer calls made while opening find the recorder;
    // those calls are then cleared, and each test starts from an empty list.
    RecordedView() : ViewShell(RecordingCalls())
    {
        recording = &record;
        file = WritePdf(dir, "three.pdf", 3);
        Open(file);
        record.calls.clear();
    }
    ~RecordedView() { recording = nullptr; }

    // Sends one vertical wheel step at view point (50, 50); the wheel test shows -120 reaching the
    // viewer as button 5 and +120 as button 4.
    void Wheel(int delta)
    {
        const QPointF at(50, 50);
        QWheelEvent event(at, view->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    Recording record;
    TempDir dir;
    std::string file;
};

// The page a PNG file shows, as its width and height.
QSize PngSize(const std::string &path)
{
    // QImageReader gives the format and size from the file header; EXPECT rather than ASSERT lets
    // a wrong format be reported while the size is still returned.
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), "png");
    return reader.size();
}

} // namespace

// Each row clicks one key with its text and lists the exact viewer calls expected: a character
// goes as its byte value ("a" as 97, "W" as 87, the control text "\x03" as 3) and is followed by
// "wheel 0 0", while F1, Home and a character wider than one byte give no call at all.
TEST(ViewKeys, KeysReachTheViewerThroughOneTable)
{
    struct Case {
        const char *what;
        int key;
        QString text;
        std::vector<std::string> calls;
    } cases[] = {
        {"Esc", Qt::Key_Escape, "\x1b", {"key 283", "wheel 0 0"}},
        {"PgUp", Qt::Key_PageUp, "", {"key 289", "wheel 0 0"}},
        {"PgDn", Qt::Key_PageDown, "", {"key 290", "wheel 0 0"}},
        {"Left", Qt::Key_Left, "", {"key 293", "wheel 0 0"}},
        {"Up", Qt::Key_Up, "", {"key 294", "wheel 0 0"}},
        {"Right", Qt::Key_Right, "", {"key 295", "wheel 0 0"}},
        {"Down", Qt::Key_Down, "", {"key 296", "wheel 0 0"}},
        {"F1 is the view's", Qt::Key_F1, "", {}},
        {"other keys are swallowed", Qt::Key_Home, "", {}},
        {"a character", Qt::Key_A, "a", {"key 97", "wheel 0 0"}},
        {"zoom in", Qt::Key_Plus, "+", {"key 43", "wheel 0 0"}},
        {"upper case", Qt::Key_W, "W", {"key 87", "wheel 0 0"}},
        {"control character", Qt::Key_C, "\x03", {"key 3", "wheel 0 0"}},
        {"Tab is not focus navigation", Qt::Key_Tab, "\t", {"key 9", "wheel 0 0"}},
        {"beyond one byte", Qt::Key_unknown, "中", {}},
    };
    RecordedView v;
    v.view->setFocus();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that a case compares only the calls its own key caused.
        v.record.calls.clear();
        QTest::sendKeyEvent(QTest::KeyAction::Click, v.view, static_cast<Qt::Key>(c.key), c.text, Qt::NoModifier);
        EXPECT_EQ(v.record.calls, c.calls);
    }
}

// Each zoom or rotation command must reach the viewer as exactly one key call and also clear the
// selection frame.
TEST(ViewKeys, ZoomAndRotationCommandsAreViewerKeys)
{
    struct Case {
        const char *command;
        const char *call;
    } cases[] = {
        {"IDC_VIEW_ZOOM_IN", "key 43"},
        {"IDC_VIEW_ZOOM_100", "key 122"},
        {"IDC_VIEW_ZOOM_OUT", "key 45"},
        {"IDC_VIEW_ZOOM_PAGE_WIDTH", "key 87"},
        {"IDC_VIEW_ZOOM_ONE_PAGE", "key 72"},
        {"IDC_ROTATION_CLOCKWISE", "key 93"},
        {"IDC_ROTATION_COUNTERCLOCKWISE", "key 91"},
    };
    RecordedView v;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // The frame is set again before every command, so the isEmpty check shows that this
        // command, and not an earlier one, cleared it.
        v.view->SetSelectionFrame(QRect(5, 5, 20, 20));
        v.record.calls.clear();
        v.window.Commands().Action(c.command)->trigger();
        EXPECT_EQ(v.record.calls, std::vector<std::string>{c.call});
        EXPECT_TRUE(v.view->SelectionFrame().isEmpty());
    }
}

TEST(ViewMouse, ButtonsReachTheViewerAndTheMiddleOneActsAsTheLeft)
{
    struct Case {
        Qt::MouseButton button;
        const char *press, *release;
    } cases[] = {
        {Qt::LeftButton, "mouse 30 40 1 1", "mouse 30 40 1 -1"},
        {Qt::MiddleButton, "mouse 30 40 1 1", "mouse 30 40 1 -1"},
        {Qt::RightButton, "mouse 30 40 3 1", "mouse 30 40 3 -1"},
    };
    RecordedView v;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.press);
        v.record.calls.clear();
        // Press and release at the same point: the middle button is expected as button 1 like the
        // left, the right as 3, with state 1 on press and -1 on release.
        QTest::mousePress(v.view, c.button, {}, QPoint(30, 40));
        QTest::mouseRelease(v.view, c.button, {}, QPoint(30, 40));
        EXPECT_EQ(v.record.calls, (std::vector<std::string>{c.press, c.release}));
    }

    // In selection mode the left button draws a band instead.
    v.view->SetSelectionMode(true);
    v.record.calls.clear();
    QTest::mousePress(v.view, Qt::LeftButton, {}, QPoint(30, 40));
    // The release lands at a different point from the press, and still neither half reaches the
    // viewer.
    QTest::mouseRelease(v.view, Qt::LeftButton, {}, QPoint(80, 90));
    EXPECT_TRUE(v.record.calls.empty());
}

// Every wheel step reaches the viewer as a press and release pair; PageChanged comes only when the
// page pageNo reports differs after the step, and once for each crossing.
TEST(ViewWheel, OnePageChangedSignalPerPageCrossing)
{
    RecordedView v;
    QSignalSpy changed(v.view, &DocumentView::PageChanged);

    // A step within the page.
    v.Wheel(-120);
    EXPECT_EQ(v.record.calls, (std::vector<std::string>{"wheel 5 1", "wheel 5 -1"}));
    // Delivers any queued signal before counting, so a count of zero means none was sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);

    // A step into the next page, and one back up.
    v.record.pageAfterNextWheel = 1;
    v.Wheel(-120);
    ASSERT_TRUE(changed.wait(2000));
    // Once wait has seen one signal, this flushes any second one, so a count of 1 shows the
    // crossing was announced only once.
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);

    v.record.calls.clear();
    v.record.pageAfterNextWheel = 0;
    v.Wheel(120);
    EXPECT_EQ(v.record.calls, (std::vector<std::string>{"wheel 4 1", "wheel 4 -1"}));
    ASSERT_TRUE(changed.wait(2000));
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 0);
    // The pane text carries the recorder's fixed 96 dpi.
    EXPECT_EQ(v.window.ResolutionPane()->text(), "当前分辨率:96");
}

TEST(ViewPaging, PageCommandsShowThePageAndAnnounceIt)
{
    TempDir dir;
    const std::string file = WritePdf(dir, "five.pdf", 5);
    ViewShell v;
    ASSERT_TRUE(v.Open(file));
    CommandSet &commands = v.window.Commands();
    // Refresh is called before the enabled states are read; on page 0 of five, first and previous
    // must be off.
    commands.Refresh();
    EXPECT_FALSE(commands.Action("IDC_PAGE_FIRST")->isEnabled());
    EXPECT_FALSE(commands.Action("IDC_PAGE_PREV")->isEnabled());

    QSignalSpy changed(v.view, &DocumentView::PageChanged);
    struct Step {
        const char *command;
        int page;
    } steps[] = {{"IDC_PAGE_NEXT", 1}, {"IDC_PAGE_LAST", 4}, {"IDC_PAGE_PREV", 3}, {"IDC_PAGE_FIRST", 0}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.command);
        commands.Action(step.command)->trigger();
        EXPECT_EQ(v.Page(), step.page);
        ASSERT_TRUE(changed.wait(2000));
        EXPECT_EQ(changed.takeFirst().at(0).toInt(), step.page);
    }

    // The ribbon's page box, and the page the viewer reports on the slider.
    QComboBox *box = v.window.RibbonBar()->findChild<QComboBox *>("IDC_TO_PAGE");
    // The box takes a page number counted from 1: "3" shows index 2, and the slider then reads 3.
    box->setEditText("3");
    commands.Action("IDC_TO_PAGE")->trigger();
    EXPECT_EQ(v.Page(), 2);
    // The slider follows the viewer's page later rather than at once, hence the wait of up to 2 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.window.PageSlider()->value() == 3; }, 2000));
    commands.Refresh();
    EXPECT_TRUE(commands.Action("IDC_PAGE_FIRST")->isEnabled());
    EXPECT_TRUE(commands.Action("IDC_PAGE_LAST")->isEnabled());
}

TEST(ViewKeys, PageDownShowsTheNextPageWithTheRealViewer)
{
    TempDir dir;
    const std::string file = WritePdf(dir, "three.pdf", 3);
    ViewShell v;
    ASSERT_TRUE(v.Open(file));
    // Whole-page zoom first, so each PageDown or PageUp moves by exactly one page as the checks
    // below expect.
    v.window.Commands().Action("IDC_VIEW_ZOOM_ONE_PAGE")->trigger();
    v.view->setFocus();
    QTest::keyClick(v.view, Qt::Key_PageDown);
    EXPECT_EQ(v.Page(), 1);
    QTest::keyClick(v.view, Qt::Key_PageUp);
    EXPECT_EQ(v.Page(), 0);
}

TEST(ViewFind, FindShowsThePageThatHoldsTheText)
{
    TempDir dir;
    std::vector<qel::test::PdfPage> pages(3);
    // Of three generated pages only the last gets the text, so a find from page 0 must move to
    // index 2.
    pages[2].text = "Needle";
    const qel::test::Bytes pdf = qel::test::make_pdf(pages);
    const std::string file = dir.file("find.pdf");
    qel::test::write_file(file, std::string(pdf.begin(), pdf.end()));
    ViewShell v;
    ASSERT_TRUE(v.Open(file));
    QLineEdit *text = v.window.RibbonBar()->findChild<QLineEdit *>("IDC_FIND_TEXT");
    ASSERT_NE(text, nullptr);
    text->setText("Needle");
    v.window.Commands().Action("IDC_FIND_NEXT")->trigger();
    EXPECT_EQ(v.Page(), 2);
}

TEST(ViewExport, ThePagePngHasThePageSizeAtTheViewResolution)
{
    TempDir dir;
    const std::string file = WritePdf(dir, "two.pdf", 2);
    ViewShell v;
    ASSERT_TRUE(v.Open(file));
    v.view->GoToPage(1);
    // At 72 dpi the export should be about 595 x 842 pixels, at 144 dpi about 1191 x 1684: the
    // page's size in points scaled by dpi / 72, within one pixel.
    for (int dpi : {72, 144}) {
        SCOPED_TRACE(dpi);
        // Sets the resolution on the viewer core directly, not through a command.
        VelinDllHandleZoomTo(v.document.viewer, static_cast<float>(dpi));
        const std::string png = dir.file("export-" + std::to_string(dpi) + ".png");
        v.files.answers = {QString::fromStdString(png)};
        v.window.Commands().Action("IDC_EXPORT")->trigger();
        ASSERT_FALSE(v.files.asked.empty());
        // The suggested name counts pages from 1: index 1 is page-2.png.
        EXPECT_TRUE(v.files.asked.back().start.endsWith("/page-2.png"));
        EXPECT_EQ(v.files.asked.back().filter, "PNG File (*.png);;BMP File (*.bmp)");
        const QSize size = PngSize(png);
        EXPECT_NEAR(size.width(), 595.2756 * dpi / 72, 1.0);
        EXPECT_NEAR(size.height(), 841.8898 * dpi / 72, 1.0);
    }

    // A cancelled dialog writes nothing.
    v.files.answers = {QString()};
    v.window.Commands().Action("IDC_EXPORT")->trigger();
    EXPECT_EQ(QDir(QString::fromStdString(dir.path().string())).entryList({"*.png"}).size(), 2);
}

TEST(ViewSnapshot, TheBandIsSavedAndTheModeEndsOnlyWhenSaved)
{
    TempDir dir;
    const std::string file = WritePdf(dir, "one.pdf", 1);
    ViewShell v;
    ASSERT_TRUE(v.Open(file));
    QAction *snapshot = v.window.Commands().Action("IDC_SNAPSHOT");
    // Triggering the checkable action enters snapshot mode; a left drag then marks the band to
    // save.
    snapshot->trigger();
    EXPECT_TRUE(snapshot->isChecked());

    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(v.view, Qt::LeftButton, {}, from);
        QTest::mouseMove(v.view, to);
        QTest::mouseRelease(v.view, Qt::LeftButton, {}, to);
    };
    // Cancelled: the mode stays.
    v.files.answers = {QString()};
    // The band runs from (100, 100) to (300, 200).
    drag({100, 100}, {300, 200});
    ASSERT_EQ(v.files.asked.size(), 1u);
    EXPECT_TRUE(v.files.asked[0].start.endsWith("/snap-4242.png"));
    EXPECT_TRUE(v.view->InSnapshotMode());

    const std::string png = dir.file("snap.png");
    v.files.answers = {QString::fromStdString(png)};
    drag({100, 100}, {300, 200});
    EXPECT_FALSE(v.view->InSnapshotMode());
    // The saved PNG is the band: 300 - 100 = 200 wide and 200 - 100 = 100 high, within a pixel.
    const QSize size = PngSize(png);
    EXPECT_NEAR(size.width(), 200, 1);
    EXPECT_NEAR(size.height(), 100, 1);
}

TEST(ViewPrinting, EveryPageIsPrintedAndTheViewReturnsToItsPageAndResolution)
{
    TempDir dir;
    const std::string file = WritePdf(dir, "three.pdf", 3);
    ViewShell v;
    ASSERT_TRUE(v.Open(file));
    v.view->GoToPage(1);
    VelinDllHandleZoomTo(v.document.viewer, 120);
    // Delivers the signals from GoToPage and the zoom before the spy exists, so it counts only
    // what printing causes.
    QCoreApplication::processEvents();
    QSignalSpy changed(v.view, &DocumentView::PageChanged);

    const std::string pdf = dir.file("printed.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // PrintPages visits every page and must then put the view back on page 1 at 120 dpi,
    // announcing page 1 again.
    PrintPages(*v.view, &printer);

    // The count field of page_size is the number of pages in the printed PDF.
    EXPECT_EQ(qel::test::page_size(pdf, 0).count, 3);
    EXPECT_EQ(v.Page(), 1);
    EXPECT_EQ(v.Dpi(), 120);
    ASSERT_TRUE(changed.wait(2000));
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);

    // A page range prints that range only.
    const std::string part = dir.file("part.pdf");
    printer.setOutputFileName(QString::fromStdString(part));
    // The range counts pages from 1: pages 2 to 3 make two printed pages.
    printer.setFromTo(2, 3);
    PrintPages(*v.view, &printer);
    EXPECT_EQ(qel::test::page_size(part, 0).count, 2);
    EXPECT_EQ(v.Page(), 1);
    EXPECT_EQ(v.Dpi(), 120);
}

TEST(ViewDrawing, ThePageIsDrawnOnTheGreyBackground)
{
    TempDir dir;
    const std::string file = WritePdf(dir, "one.pdf", 1);
    ViewShell v;
    ASSERT_TRUE(v.Open(file));
    // 36 dpi makes the page small enough for the grey background to show around it.
    VelinDllHandleZoomTo(v.document.viewer, 36);
    const QImage shot = v.view->grab().toImage();
    SaveArtefact(v.window.grab().toImage(), "document-view.png");
    // A4 at 36 dpi is 298 x 421 pixels, centred in the view.
    const QPoint centre = v.view->rect().center();
    EXPECT_EQ(shot.pixelColor(centre), QColor(Qt::white));
    // Half the page width is about 149 pixels, so 160 pixels right of centre lies on the grey
    // background, as does corner (2, 2).
    EXPECT_EQ(shot.pixelColor(centre + QPoint(160, 0)), QColor(112, 112, 112));
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(112, 112, 112));
}
