// Print jobs on a test printer, Print Setup, and print preview.
#include "kittest.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "gdi/testprinter.h"
#include "ui/print.h"

#include <QAction>
#include <QPageLayout>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zt::ui;
using namespace zt::ui::kittest;
using zt::gdi::RGB;

namespace {

// Answers the print dialogs and records that they were asked.
struct ScriptedDialogs : PrintDialogs {
    // One answer serves both dialogs; false stands for the user pressing Cancel.
    bool answer = true;
    int prints = 0, setups = 0;
    // Construction installs this object as the current dialogs and destruction leaves none
    // installed, so it has to live as long as the jobs that may ask it.
    ScriptedDialogs() { setPrintDialogs(this); }
    ~ScriptedDialogs() override { setPrintDialogs(nullptr); }
    bool printDialog(QPrinter*, PrintInfo&) override
    {
        ++prints;
        return answer;
    }
    bool printSetup(QPrinter* printer) override
    {
        ++setups;
        // Orientation changes only on an accepted setup, so a test can read from the printer
        // whether the dialog's answer took effect.
        if (answer) printer->setPageOrientation(QPageLayout::Landscape);
        return answer;
    }
};

// A printable that logs each printing hook by name and page, so tests can compare whole call
// sequences. The end of a preview is counted apart and never enters the log.
struct TraceView : Printable {
    std::vector<std::string> log;
    int maxPage = 1;
    bool refuseBegin = false;
    int colours = 0;
    bool onPreparePrinting(PrintInfo& info) override
    {
        log.push_back("prepare");
        // The page count has to be set before doPreparePrinting receives the info. The value
        // 0xFFFF plays the part of an unknown length in the tests.
        info.maxPage = maxPage;
        return doPreparePrinting(info);
    }
    bool onBeginPrinting(zt::gdi::Dc&, PrintInfo&) override
    {
        log.push_back("begin");
        // Returning false here gives PrintResult::Refused, yet onEndPrinting still follows.
        return !refuseBegin;
    }
    void onPrepareDC(zt::gdi::Dc& dc, PrintInfo& info) override
    {
        log.push_back("prepareDC " + std::to_string(info.curPage));
        Printable::onPrepareDC(dc, info);
    }
    void onPrint(zt::gdi::Dc& dc, PrintInfo& info) override
    {
        log.push_back("print " + std::to_string(info.curPage));
        // Keeps the colour count of the target's device: 256 on a colour printer, 2 on a
        // monochrome one.
        colours = dc.GetDeviceCaps(zt::gdi::NUMCOLORS);
        zt::gdi::Brush b(RGB(200, 0, 0));
        // The square runs from 10 to 60 on both axes, so pixel (30, 30) turns red while (80, 80)
        // keeps the white of the paper. The page checks sample exactly these two points.
        dc.FillRect({10, 10, 60, 60}, &b);
        // The drawing rectangle has to span the device's full resolution in both directions,
        // whichever target is printed on.
        EXPECT_EQ(info.drawRect.size(), QSize(dc.GetDeviceCaps(zt::gdi::HORZRES), dc.GetDeviceCaps(zt::gdi::VERTRES)));
    }
    void onEndPrinting(zt::gdi::Dc&, PrintInfo&) override { log.push_back("end"); }
    int endedPreviews = 0;
    void onEndPrintPreview() override { ++endedPreviews; }
};

using Log = std::vector<std::string>;

} // namespace

TEST(PrintJob, HooksRunInOrderAndNeverPastTheLastPage)
{
    ScriptedDialogs dialogs;
    const struct {
        const char* what;
        // With 0xFFFF the expected log has "prepareDC 2" but no "print 2": the job moves on to
        // page 2 and stops before drawing it.
        int maxPage;
        CommandId command;
        bool refuse;
        PrintResult result;
        Log log;
        int dialogsAsked;
    } cases[] = {
        {"one page, print direct", 1, cmd::FilePrintDirect, false, PrintResult::Printed,
         {"prepare", "begin", "prepareDC 1", "print 1", "end"}, 0},
        {"one page, print", 1, cmd::FilePrint, false, PrintResult::Printed,
         {"prepare", "begin", "prepareDC 1", "print 1", "end"}, 1},
        {"unknown length stops after page 1", 0xFFFF, cmd::FilePrintDirect, false, PrintResult::Printed,
         {"prepare", "begin", "prepareDC 1", "print 1", "prepareDC 2", "end"}, 0},
        {"two pages", 2, cmd::FilePrintDirect, false, PrintResult::Printed,
         {"prepare", "begin", "prepareDC 1", "print 1", "prepareDC 2", "print 2", "end"}, 0},
        {"refused begin still ends", 1, cmd::FilePrintDirect, true, PrintResult::Refused, {"prepare", "begin", "end"}, 0},
    };
    for (const auto& c : cases) {
        // The dialogs object is shared by all cases, so its counter starts again here; printer,
        // view and job are new on each round.
        dialogs.prints = 0;
        zt::gdi::TestPrinter printer(100, true);
        TraceView view;
        view.maxPage = c.maxPage;
        view.refuseBegin = c.refuse;
        PrintJob job(printer);
        EXPECT_EQ(job.run(view, c.command), c.result) << c.what;
        EXPECT_EQ(view.log, c.log) << c.what;
        EXPECT_EQ(dialogs.prints, c.dialogsAsked) << c.what;
        // Derives the number of finished pages from the expected log. The trailing space in "print
        // " keeps "prepare" and "prepareDC 2" out, so the unknown length case gives 1, two pages
        // give 2 and a refused begin gives 0.
        const size_t printed = size_t(std::count_if(c.log.begin(), c.log.end(), [](const std::string& s) { return s.rfind("print ", 0) == 0; }));
        ASSERT_EQ(job.pages().size(), printed) << c.what;
        for (const QImage& page : job.pages()) {
            EXPECT_EQ(page.pixelColor(30, 30), QColor(200, 0, 0)) << c.what;
            EXPECT_EQ(page.pixelColor(80, 80), QColor(Qt::white)) << c.what;
        }
    }
}

TEST(PrintJob, CancelledDialogPrintsNothingAndTargetDecidesColour)
{
    ScriptedDialogs dialogs;
    dialogs.answer = false;
    zt::gdi::TestPrinter colour(100, true), mono(100, false);
    TraceView view;
    PrintJob cancelled(colour);
    EXPECT_EQ(cancelled.run(view, cmd::FilePrint), PrintResult::Cancelled);
    // "prepare" is logged before doPreparePrinting runs, so a cancel leaves that single entry;
    // without a begin there is no end either.
    EXPECT_EQ(view.log, (Log{"prepare"}));
    EXPECT_TRUE(cancelled.pages().empty());

    for (auto* target : {&colour, &mono}) {
        TraceView v;
        PrintJob job(*target);
        // The dialogs would still answer no, but the direct command asks nothing and therefore
        // prints.
        ASSERT_EQ(job.run(v, cmd::FilePrintDirect), PrintResult::Printed);
        EXPECT_EQ(v.colours, target->isColour() ? 256 : 2);
    }
}

TEST(PrintJob, PrintSetupKeepsThePrinter)
{
    ScriptedDialogs dialogs;
    QPrinter* before = appPrinter();
    // Starts from portrait so that landscape can only have come from the dialog.
    before->setPageOrientation(QPageLayout::Portrait);
    ASSERT_TRUE(onFilePrintSetup());
    EXPECT_EQ(dialogs.setups, 1);
    // Setup has to change the printer in place; code holding the earlier pointer must see the new
    // layout.
    EXPECT_EQ(appPrinter(), before);
    EXPECT_EQ(appPrinter()->pageLayout().orientation(), QPageLayout::Landscape);
    dialogs.answer = false;
    // Back to portrait before the cancelled run, because the accepted run left landscape on the
    // same printer.
    appPrinter()->setPageOrientation(QPageLayout::Portrait);
    EXPECT_FALSE(onFilePrintSetup());
    EXPECT_EQ(appPrinter()->pageLayout().orientation(), QPageLayout::Portrait);
}

namespace {

constexpr CommandId kColors{32941};

// The program's preview view: its own command with an update handler.
struct ColorsPreview : PreviewView {
    // Read by the update handler each time it runs, so a change reaches the button only after
    // updateCmdUI.
    bool allowed = true;
    int runs = 0;
    ColorsPreview()
    {
        // Both handlers capture this, so the object must stay at its address; moving the
        // unique_ptr into the window keeps it there.
        on(kColors, [this] { ++runs; });
        CommandTarget::onUpdate(kColors, [this](CmdUI& ui) { ui.enable(allowed); });
    }
};

} // namespace

TEST(PrintPreview, ListsItsViewWhileOpenAndRoutesCommands)
{
    Document doc;
    // The document lives on the stack, so it must not delete itself when its last view goes.
    doc.setAutoDelete(false);
    TraceView view;
    view.maxPage = 2;
    auto own = std::make_unique<ColorsPreview>();
    // Taken before ownership passes to the window, and not used again once the preview is closed.
    ColorsPreview* pv = own.get();
    PreviewWindow win(view, &doc, std::move(own), {{kColors, "Colors..."}});
    ASSERT_TRUE(win.start());
    processAll();
    EXPECT_EQ(win.pageCount(), 2);
    ASSERT_EQ(doc.views().size(), 1u);
    EXPECT_TRUE(doc.views()[0]->isPrintPreview());
    EXPECT_FALSE(doc.views()[0]->isViewVisible());
    EXPECT_EQ(doc.views()[0], pv);

    QAction* colors = win.action(kColors);
    ASSERT_NE(colors, nullptr);
    EXPECT_TRUE(colors->isEnabled());
    pv->allowed = false;
    win.updateCmdUI();
    EXPECT_FALSE(colors->isEnabled());
    pv->allowed = true;
    win.updateCmdUI();
    colors->trigger();
    EXPECT_EQ(pv->runs, 1);
    // The preview view knows what it shows, and a refresh renders the pages again.
    EXPECT_EQ(pv->printView(), &view);
    EXPECT_EQ(pv->window(), &win);
    // Opening the preview may already have rendered page 2, so the check compares against this
    // count: the refresh has to add exactly one.
    const auto printsBefore = std::count(view.log.begin(), view.log.end(), std::string("print 2"));
    win.refresh();
    EXPECT_EQ(std::count(view.log.begin(), view.log.end(), std::string("print 2")), printsBefore + 1);
    // The standard buttons are there, in the bar of its own id.
    for (CommandId id : {PreviewWindow::kPrint, PreviewWindow::kZoomIn, PreviewWindow::kZoomOut, PreviewWindow::kClose})
        EXPECT_NE(win.action(id), nullptr);
    EXPECT_EQ(win.toolBar()->objectName(), QStringLiteral("ZtBar5008"));

    // Closing is checked after the pending events have run: the view leaves the document and the
    // printable hears of the end once.
    win.action(PreviewWindow::kClose)->trigger();
    processAll();
    EXPECT_TRUE(doc.views().empty());
    EXPECT_EQ(view.endedPreviews, 1);
}

TEST(PrintPreview, StartFailureReachesTheCaller)
{
    ScriptedDialogs dialogs;
    Document doc;
    doc.setAutoDelete(false);
    struct Refusing : TraceView {
        // Replaces the logging version and refuses before anything is prepared, which makes start
        // return false.
        bool onPreparePrinting(PrintInfo&) override { return false; }
    } view;
    PreviewWindow win(view, &doc);
    EXPECT_FALSE(win.start());
    EXPECT_TRUE(doc.views().empty());
    EXPECT_FALSE(win.isVisible());
    EXPECT_EQ(dialogs.prints, 0) << "a preview never asks the print dialog";
}

TEST(PrintPreview, ClosesWhenItsViewGoesAndKeepsNoDocumentAlive)
{
    struct CountedDoc : Document {
        bool* gone;
        explicit CountedDoc(bool* g) : gone(g) {}
        ~CountedDoc() override { *gone = true; }
    };
    bool docGone = false;
    // After the view is reset below this pointer dangles; only docGone may be read then.
    auto* doc = new CountedDoc(&docGone); // auto-delete: goes with its last view
    auto view = std::make_unique<TraceView>();
    PreviewWindow win(*view, doc);
    ASSERT_TRUE(win.start());
    ASSERT_EQ(doc->views().size(), 1u);
    EXPECT_FALSE(docGone);

    // Destroys the printable while the window still shows it. The window must finish at once, as
    // no events are processed before the checks, and dropping its preview view takes the document
    // along.
    view.reset();
    EXPECT_TRUE(win.isFinished());
    EXPECT_FALSE(win.isVisible());
    EXPECT_TRUE(docGone) << "the preview view was the document's last view";
    // Nothing draws from the gone view any more.
    win.previewWidget()->updatePreview();
    EXPECT_EQ(win.pageCount(), 0);
}
