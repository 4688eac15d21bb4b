// Printing a display on the 100-dpi test printer: page colours, header, plot size and table rows,
// the screen colours afterwards, the print lock against a refresh thread waiting for a paint, and
// the print preview's counter.
#include "view_fixture.h"
#include "page_ink.h"
#include "redraw_holder.h"

#include "ui/mainframe.h"
#include "ui/print.h"
#include "views/ZTChildFrm.h"
#include "uicore/message.h"
#include "uicore/recording_ui.h"
#include "gdi/testprinter.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTLogo.h"
#include "win/wait.h"

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <utility>
#include <vector>
#include <thread>

using zt::gdi::COLORREF;

namespace {

// A display that notes the plot size a print job gives it.
class PrintedDisplay : public ZTDisplay {
public:
    void OnPlotResized() override
    {
        if (IsPrinting()) {
            printWidth = GetPlotWidthPx();
            printHeight = GetPlotHeightPx();
        }
    }
    int printWidth = 0;
    int printHeight = 0;
};

bool IsInk(QRgb p, QRgb ink) { return (p & 0xFFFFFF) == (ink & 0xFFFFFF); }

// The first row from the top with a black (or `ink`) run of at least `length` pixels.
int FirstLongRun(const QImage& page, int length, QRgb ink)
{
    for (int y = 0; y < page.height(); ++y) {
        int run = 0;
        for (int x = 0; x < page.width(); ++x) {
            run = IsInk(page.pixel(x, y), ink) ? run + 1 : 0;
            if (run >= length)
                return y;
        }
    }
    return -1;
}

bool InkIn(const QImage& page, QRect r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!IsInk(page.pixel(x, y), qRgb(255, 255, 255)))
                return true;
    return false;
}

using pageink::InkGroups;

class ViewPrint : public SystemFixture {
protected:
    PrintedDisplay* Open()
    {
        auto* d = new PrintedDisplay;
        system->addView(d);
        d->OnCreate();
        displays.push_back(d);
        d->ResizePlot(400, 500, nullptr);
        return d;
    }

    // Text as the header draws it on its own page: bold application font, top-left at 50 units
    // down, black. Also the text's width and the font's height T, in hundredths of an inch.
    struct HeaderText {
        QImage page;
        int width = 0;
        int height = 0;
    };
    HeaderText DrawHeaderText(const std::string& text) { return DrawHeaderText(text, services); }
    HeaderText DrawHeaderText(const std::string& text, const IZTViewServices& from)
    {
        zt::gdi::TestPrinter alone(100, false);
        zt::gdi::Dc dc;
        EXPECT_TRUE(dc.AttachTestPrinter(alone));
        dc.SetMapMode(zt::gdi::MM_ANISOTROPIC);
        dc.SetWindowExt(800, -800);
        dc.SetViewportExt(800, 800);
        zt::gdi::LOGFONT lf = from.GetAppLogFont();
        lf.lfWeight = zt::gdi::FW_BOLD;
        zt::gdi::Font font(lf);
        dc.SelectObject(&font);
        zt::gdi::TEXTMETRIC tm;
        dc.GetTextMetrics(&tm);
        dc.SetTextAlign(zt::gdi::TA_LEFT | zt::gdi::TA_TOP);
        dc.SetTextColor(zt::gdi::RGB(0, 0, 0));
        dc.SetBkMode(zt::gdi::TRANSPARENT);
        dc.TextOut(0, -50, text);
        HeaderText drawn{{}, dc.GetTextExtent(text).cx, tm.tmHeight};
        dc.DeleteDC();
        drawn.page = alone.page().convertToFormat(QImage::Format_RGB32);
        return drawn;
    }
    int HeaderTextHeight() { return DrawHeaderText("").height; }
    int HeaderTextHeight(const IZTViewServices& from) { return DrawHeaderText("", from).height; }

    template <class Pred>
    static bool PumpUntil(Pred done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000) {
            zt::ui::MessageLoop::instance().processPending();
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }
};

TEST_F(ViewPrint, MonochromePageWithHeaderPlotAndTable)
{
    PrintedDisplay* display = Open();
    display->HideTrace(display->FindTrace(Channel(1)));
    // The trigger at the plot's left edge (the scroll range would otherwise keep a division of
    // data on screen), so that the Y axis and its ticks sit on the left gap.
    display->SetLeftTime(0.0);
    display->SetCursorTime(0, 1e-6);
    display->SetCursorTime(1, 2e-6);
    const COLORREF channelColours[] = {Channel(0)->GetColor(), Channel(1)->GetColor(), Channel(2)->GetColor()};

    zt::gdi::TestPrinter printer(100, false, 11.0, 8.5); // landscape: the height limits the plot
    zt::ui::PrintJob job(printer);
    ASSERT_EQ(job.run(*display, zt::ui::cmd::FilePrintDirect), zt::ui::PrintResult::Printed);
    ASSERT_EQ(job.pages().size(), 1u);
    const QImage page = job.pages()[0].convertToFormat(QImage::Format_RGB32);

    // Black on white only.
    int black = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y) & 0xFFFFFF;
            ASSERT_TRUE(p == 0xFFFFFF || p == 0) << x << "," << y << " " << std::hex << p;
            black += p == 0;
        }
    EXPECT_GT(black, 1000);

    // The header line lies at 50 + T (T the header font's height); the plot starts 25 lower.
    const int t = HeaderTextHeight();
    ASSERT_GT(t, 0);
    const int line = FirstLongRun(page, 900, qRgb(0, 0, 0));
    // The pen is two units wide: its first row is at 50 + T or one above.
    EXPECT_GE(line, 50 + t - 1);
    EXPECT_LE(line, 50 + t);
    const int plotTop = 75 + t;
    // Three traces (one hidden) and two cursors: 3 + 4 rows and the cursor gap.
    const int available = 850 - plotTop - 56 - 20 * 7 - 30;
    EXPECT_NEAR(display->printHeight, available, 2);
    EXPECT_NEAR(display->printWidth, display->printHeight * 1.25, 1.0);

    // The plot's top-left ruler tick sits at the left gap of 30 units.
    EXPECT_TRUE(InkIn(page, QRect(26, plotTop + 50, 8, 1)));
    // A grid corner (division 1, 1) is black on the page.
    const int p = display->printHeight;
    const int w = display->printWidth;
    EXPECT_TRUE(InkIn(page, QRect(30 + w / 10 - 1, plotTop + p / 8 - 1, 3, 3)));

    // Two trace rows in the name column, nothing in a third.
    for (int row = 0; row < 3; ++row) {
        const QRect band(35, plotTop + p + 56 + 20 * row + 2, 30, 10);
        EXPECT_EQ(InkIn(page, band), row < 2) << "row " << row;
    }

    // The screen is as it was.
    EXPECT_EQ(display->GetGridColor(), ZTView::kDefaultGridColor);
    EXPECT_EQ(display->GetBackgroundColor(), ZTView::kDefaultBackgroundColor);
    EXPECT_EQ(display->GetXAxisColor(), ZTView::kDefaultAxisColor);
    EXPECT_EQ(display->GetYAxisColor(), ZTView::kDefaultAxisColor);
    for (int i = 0; i < kChannels; ++i)
        EXPECT_EQ(Channel(i)->GetColor(), channelColours[i]) << i;
    EXPECT_EQ(display->GetPlotWidthPx(), 500);
    EXPECT_EQ(display->GetPlotHeightPx(), 400);
    EXPECT_FALSE(display->IsPrinting());
    EXPECT_TRUE(PixelIs(RenderView(*display, 500, 400), 150, 150, ZTView::kDefaultGridColor));
}

// The time labels stay within the plot's width and the table's ten header texts apart from each
// other and on the page, on a portrait page (the width limits the plot, which then reaches the
// page's right edge) and a landscape one (the height limits it).
TEST_F(ViewPrint, PageKeepsLabelsOnThePlotAndTableHeadersApart)
{
    // The program's own label font, as the application gives it.
    struct AppFont : RecordingViewServices {
        zt::gdi::LOGFONT GetAppLogFont() const override
        {
            zt::gdi::LOGFONT lf;
            lf.lfHeight = 15;
            lf.lfWeight = zt::gdi::FW_NORMAL;
            lf.setFaceName("ZTArial");
            return lf;
        }
    } appFont;
    ZTSetViewServices(&appFont);
    PrintedDisplay* display = Open();
    display->SetCursorTime(0, 1e-6);
    display->SetCursorTime(1, 2e-6);
    const int t = HeaderTextHeight(appFont);
    const int plotTop = 75 + t;
    for (const bool portrait : {true, false}) {
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        zt::gdi::TestPrinter printer(100, false, portrait ? 8.5 : 11.0, portrait ? 11.0 : 8.5);
        zt::ui::PrintJob job(printer);
        ASSERT_EQ(job.run(*display, zt::ui::cmd::FilePrintDirect), zt::ui::PrintResult::Printed);
        const QImage page = job.pages()[0].convertToFormat(QImage::Format_RGB32);
        const int p = display->printHeight;
        const int w = display->printWidth;
        EXPECT_EQ(30 + w >= page.width() - 1, portrait);

        // Time labels under the plot: the outer ones moved in to its edges, none past them.
        const auto labels = InkGroups(page, QRect(0, plotTop + p + 6, page.width(), t), 1);
        ASSERT_FALSE(labels.empty());
        EXPECT_GE(labels.front().first, 30);
        EXPECT_LE(labels.front().first, 32);
        EXPECT_LE(labels.back().second, 30 + w);
        EXPECT_GE(labels.back().second, 30 + w - 3);

        // The table's header row: ten separate texts, more than a word space apart, none
        // reaching the page's right edge.
        const auto header = InkGroups(page, QRect(0, plotTop + p + 36, page.width(), t), 10);
        EXPECT_EQ(header.size(), 10u);
        ASSERT_FALSE(header.empty());
        EXPECT_LT(header.back().second, page.width() - 1);
    }
    ZTSetViewServices(&services);
}

TEST_F(ViewPrint, TheHeaderBeginsWithTheProgramsVersionText)
{
    PrintedDisplay* display = Open();
    zt::gdi::TestPrinter printer(100, false);
    zt::ui::PrintJob job(printer);
    ASSERT_EQ(job.run(*display, zt::ui::cmd::FilePrintDirect), zt::ui::PrintResult::Printed);
    const QImage page = job.pages()[0].convertToFormat(QImage::Format_RGB32);

    const std::string version = GetVersionText(true);
    ASSERT_GT(version.size(), std::string("Zentrav").size());
    const HeaderText expected = DrawHeaderText(version);
    const HeaderText productOnly = DrawHeaderText("Zentrav");
    const int t = expected.height;
    // The text's rows, above the rule drawn under it.
    auto band = [&](const QImage& image) { return image.copy(0, 50, expected.width, t - 2); };
    EXPECT_TRUE(InkIn(expected.page, QRect(0, 50, expected.width, t - 2)));
    EXPECT_EQ(band(page), band(expected.page));
    EXPECT_NE(band(page), band(productOnly.page)) << "the band shows more than the product name";
}

TEST_F(ViewPrint, TableRowsShowTheChannelsLabelTexts)
{
    PrintedDisplay* display = Open();
    zt::gdi::TestPrinter printer(100, false, 11.0, 8.5);
    zt::ui::PrintJob job(printer);
    ASSERT_EQ(job.run(*display, zt::ui::cmd::FilePrintDirect), zt::ui::PrintResult::Printed);
    ASSERT_EQ(job.pages().size(), 1u);
    const QImage page = job.pages()[0].convertToFormat(QImage::Format_RGB32);
    const int plotTop = 75 + HeaderTextHeight();
    // Every column of the first row holds text: name, rate, range, offset, scale, coupling,
    // impedance, source, capture date and time.
    for (int x : {50, 115, 200, 275, 350, 425, 500, 595, 690, 765})
        EXPECT_TRUE(InkIn(page, QRect(x - 12, plotTop + display->printHeight + 56 + 2, 24, 10))) << x;
}

TEST_F(ViewPrint, ColourPrinterHeaderIsRedAndGridGrey)
{
    PrintedDisplay* display = Open();
    zt::gdi::TestPrinter printer(100, true);
    zt::ui::PrintJob job(printer);
    ASSERT_EQ(job.run(*display, zt::ui::cmd::FilePrintDirect), zt::ui::PrintResult::Printed);
    const QImage page = job.pages()[0].convertToFormat(QImage::Format_RGB32);
    const int line = FirstLongRun(page, 700, qRgb(255, 0, 0));
    EXPECT_GT(line, 50);
    EXPECT_EQ(display->GetPrinterColourMode(), ZTView::kColourPrinter);
    EXPECT_EQ(FirstLongRun(page, 700, qRgb(0, 0, 0)), -1); // the header is not black
    bool grey = false;
    for (int y = line; y < page.height() && !grey; ++y)
        for (int x = 0; x < page.width() && !grey; ++x)
            grey = IsInk(page.pixel(x, y), qRgb(128, 128, 128));
    EXPECT_TRUE(grey);
}

// The header's right end carries the program's logo, upright, where the empty frame once was.
TEST_F(ViewPrint, HeaderShowsTheLogoInItsBox)
{
    PrintedDisplay* display = Open();
    zt::gdi::TestPrinter printer(100, false);
    zt::ui::PrintJob job(printer);
    ASSERT_EQ(job.run(*display, zt::ui::cmd::FilePrintDirect), zt::ui::PrintResult::Printed);
    const QImage page = job.pages()[0].convertToFormat(QImage::Format_RGB32);

    // The box spans page rows 26 to 60 (y grows up the page) and starts 150 units left of the
    // header line's right end.
    const int line = FirstLongRun(page, 700, qRgb(0, 0, 0));
    ASSERT_GT(line, 60);
    int right = page.width() - 1;
    while (right > 0 && !IsInk(page.pixel(right, line), qRgb(0, 0, 0)))
        --right;
    // The line is drawn to the right edge and leaves that point out.
    const int boxLeft = right + 1 - 150;
    const int h = 35;
    const int w = static_cast<int>(std::lround(h * kZTLogoAspect));
    // Widened by the two-unit pen: one row up the page.
    const QRect box(boxLeft, 25, w + 1, h + 1);

    // The logo as the screen shows it at the same height, in black.
    zt::gdi::Dc dc;
    zt::gdi::Bitmap bitmap;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, w + 1, h + 1));
    dc.SelectObject(&bitmap);
    zt::gdi::Brush white(zt::gdi::RGB(255, 255, 255));
    dc.FillRect(zt::gdi::RECT{0, 0, w + 1, h + 1}, &white);
    DrawLogo(zt::gdi::RGB(0, 0, 0), dc, zt::gdi::RECT{0, 1, w, h});
    dc.DeleteDC();
    const QImage screen = bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const bool printed = IsInk(page.pixel(box.left() + x, box.top() + y), qRgb(0, 0, 0));
            ASSERT_EQ(printed, IsInk(screen.pixel(x, y), qRgb(0, 0, 0))) << x << "," << y;
            ink += printed;
        }
    EXPECT_GT(ink, 200);
    // Nothing of it outside the box, in the header's band right of the date.
    EXPECT_FALSE(InkIn(page, QRect(boxLeft - 20, 20, 19, 28)));
    EXPECT_FALSE(InkIn(page, QRect(box.left(), 19, box.width(), 6)));
    EXPECT_FALSE(InkIn(page, QRect(box.left(), box.bottom() + 1, box.width(), line - 2 - box.bottom())));
}

TEST_F(ViewPrint, PrintWaitsOutARefreshThreadThatWaitsForThisThreadsPaint)
{
    PrintedDisplay* display = Open();
    display->resize(300, 200);
    display->show();
    ASSERT_TRUE(PumpUntil([&] { return display->paintCount() > 0; }));

    // The refresh thread's redraw pass: redraw mutex held while it waits for the view's paint,
    // asked for before the print job runs.
    RedrawPass pass(system->GetRedrawMutex(), display->handle(),
                    [](const std::function<bool()>& c) { return PumpUntil(c); });
    ASSERT_TRUE(pass.Held());

    zt::gdi::TestPrinter printer(100, false);
    zt::ui::PrintJob job(printer);
    EXPECT_EQ(job.run(*display, zt::ui::cmd::FilePrintDirect), zt::ui::PrintResult::Printed);
    EXPECT_TRUE(pass.Finish());
    // The print job gave the mutex back.
    std::thread probe([&] {
        const zt::win::WaitResult r = zt::win::waitOne(system->GetRedrawMutex(), 0);
        EXPECT_TRUE(r.isObject(0));
        if (r.acquired())
            system->GetRedrawMutex().release();
    });
    probe.join();
}

TEST_F(ViewPrint, PrintGivesUpWhenTheRedrawLockNeverComes)
{
    zt::ui::RecordingUiServices ui;
    PrintedDisplay* display = Open();
    std::atomic<bool> holding{false};
    zt::win::Event stop = zt::win::Event::create(true, false);
    std::thread holder([&] {
        if (!zt::win::waitOne(system->GetRedrawMutex(), zt::win::INFINITE).acquired())
            return;
        holding = true;
        zt::win::waitOne(stop, zt::win::INFINITE);
        system->GetRedrawMutex().release();
    });
    // Pumped: the system's own refresh thread may hold the mutex first, waiting for a paint here.
    if (!PumpUntil([&] { return holding.load(); })) {
        stop.set();
        holder.join();
        FAIL() << "the redraw mutex never came";
    }

    // The full wait (10 s) once; the preview below with a shorter limit.
    zt::gdi::TestPrinter printer(100, false);
    zt::ui::PrintJob job(printer);
    EXPECT_NE(job.run(*display, zt::ui::cmd::FilePrintDirect), zt::ui::PrintResult::Printed);
    auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Command failed.");
    EXPECT_TRUE(job.pages().empty());
    // The plot is the screen's again.
    EXPECT_EQ(display->GetPlotWidthPx(), 500);

    // A preview that cannot start says so once and leaves the counter as it was.
    display->SetPrintLockLimitMs(600);
    display->OnFilePrintPreview();
    EXPECT_EQ(system->GetPrintPreviewCount(), 0);
    boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Command failed.");
    stop.set();
    holder.join();
}

TEST_F(ViewPrint, PreviewCountsWhileOpenAndHidesTheLeftBar)
{
    zt::ui::MainFrame main;
    auto* child = new ZTChildFrm(&main);
    auto* display = new PrintedDisplay;
    system->addView(display);
    display->OnCreate();
    child->attachView(display);
    child->setLeftBar(new QWidget);
    main.show();
    child->show();
    child->showLeftBar(true);
    display->ResizePlot(400, 500, nullptr);

    ASSERT_EQ(system->GetPrintPreviewCount(), 0);
    display->OnFilePrintPreview();
    EXPECT_EQ(system->GetPrintPreviewCount(), 1);
    EXPECT_FALSE(child->isLeftBarVisible());
    zt::ui::PreviewWindow* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
            preview = p;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->pageCount(), 1);
    EXPECT_NE(preview->action(ztviewcmd::PrintColors), nullptr);
    preview->close();
    EXPECT_EQ(system->GetPrintPreviewCount(), 0);
    EXPECT_TRUE(child->isLeftBarVisible());
    delete child; // the frame goes with its display
}

} // namespace
