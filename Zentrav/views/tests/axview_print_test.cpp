// Printing a spectrum view on the test printer: the page's colours, the picture's place and
// aspect, the tables, the screen colours afterwards, a busy redraw lock and the preview count.
#include "axview_fixture.h"
#include "gdi/testprinter.h"
#include "ui/print.h"
#include "views/ZTView.h"
#include "win/sync.h"
#include "win/wait.h"

#include <QImage>
#include <QPixmap>

#include <atomic>
#include <set>

namespace {
using namespace axtest;

QRgb Rgb(std::uint32_t c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

int Count(const QImage& page, std::uint32_t colour)
{
    int n = 0;
    const QRgb want = Rgb(colour) & 0xFFFFFF;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            n += (page.pixel(x, y) & 0xFFFFFF) == want;
    return n;
}

class AxPrintTest : public AxFixture {
protected:
    struct Printed {
        zt::ui::PrintResult result;
        QImage page;
        ZTAxView::PrintedPicture picture;
    };
    Printed Print(ZTAxView* view, bool colour, double w = 8.5, double h = 11.0)
    {
        zt::gdi::TestPrinter printer(100, colour, w, h);
        zt::ui::PrintJob job(printer);
        Printed p;
        p.result = job.run(*view, zt::ui::cmd::FilePrintDirect);
        if (!job.pages().empty())
            p.page = job.pages()[0].convertToFormat(QImage::Format_RGB32);
        p.picture = view->GetLastPrintedPicture();
        return p;
    }
    // The traces' data colours, the control's back and grid colours.
    std::vector<std::uint32_t> ScreenColours(ZTAxView* view)
    {
        std::vector<std::uint32_t> out{view->GetBackColor(), view->GetGridColor()};
        for (CAxTrace* t : view->GetTraces()) {
            ComPtr<IStream> s = t->GetFFTBuffer()->MarshalDataBuffer();
            ComPtr<IVornBuffer> d;
            if (s)
                CoGetInterfaceAndReleaseStream(s.detach(), IID_IVornBuffer, d.putVoid());
            std::uint32_t c = 0xDEAD;
            if (d)
                d->get_Color(&c);
            out.push_back(c);
        }
        return out;
    }
};

TEST_F(AxPrintTest, MonochromeAndColourPagesKeepTheScreenAsItWas)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    ZTChannel* b = NewSineChannel(2, 8);
    a->SetPrintColor(0x00AA00);
    b->SetPrintColor(0xAA00AA);
    CAxTrace* ta = Add(view, a);
    CAxTrace* tb = Add(view, b);
    ASSERT_TRUE(Compute(view, ta));
    ASSERT_TRUE(Compute(view, tb));
    view->SetGridVisible(1);
    processAll();
    const std::vector<std::uint32_t> before = ScreenColours(view);
    const QImage screenBefore = view->grab().toImage();

    const Printed mono = Print(view, false);
    ASSERT_EQ(mono.result, zt::ui::PrintResult::Printed);
    std::set<QRgb> colours;
    for (int y = 0; y < mono.page.height(); ++y)
        for (int x = 0; x < mono.page.width(); ++x)
            colours.insert(mono.page.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(colours, (std::set<QRgb>{0x000000, 0xFFFFFF})) << "black on white only";
    EXPECT_EQ(view->GetPrinterColorClass(), 1);
    EXPECT_EQ(mono.picture.recoloured, 2);

    const Printed colour = Print(view, true);
    ASSERT_EQ(colour.result, zt::ui::PrintResult::Printed);
    EXPECT_EQ(view->GetPrinterColorClass(), 2);
    EXPECT_GT(Count(colour.page, 0x0000FF), 50) << "the red header";
    EXPECT_GT(Count(colour.page, 0x808080), 200) << "the grey grid";
    EXPECT_GT(Count(colour.page, 0x00AA00), 500) << "channel 1's spectrum and row in its print colour";
    EXPECT_GT(Count(colour.page, 0xAA00AA), 500) << "channel 2's spectrum and row in its print colour";

    // The picture keeps 5 : 4 and stays on the page (100 units an inch, y upward).
    const ZTAxView::PrintedPicture& p = colour.picture;
    const int width = p.right - p.left, height = p.top - p.bottom;
    ASSERT_GT(height, 0);
    EXPECT_NEAR(width, height * 1.25, 1.5);
    EXPECT_GE(p.left, 0);
    EXPECT_LE(p.right, 850);
    EXPECT_LE(p.top, 0);
    EXPECT_GE(p.bottom, -1100);

    EXPECT_EQ(ScreenColours(view), before);
    processAll();
    EXPECT_EQ(view->grab().toImage(), screenBefore);
    EXPECT_FALSE(view->IsPrinting());
}

TEST_F(AxPrintTest, AVisibleCursorTakesRoomForItsTableAndPrintsItsRow)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_TRUE(Compute(view, t));
    // Landscape: the page's height limits the picture.
    const Printed plain = Print(view, false, 11.0, 8.5);
    view->runCommand(ztaxcmd::Cursor1);
    processAll();
    const Printed withCursor = Print(view, false, 11.0, 8.5);
    ASSERT_EQ(withCursor.result, zt::ui::PrintResult::Printed);
    EXPECT_LT(withCursor.picture.top - withCursor.picture.bottom, plain.picture.top - plain.picture.bottom);
}

TEST_F(AxPrintTest, ManyTracesOnASmallPagePrintTheTablesWithoutAPicture)
{
    ZTAxView* view = NewView();
    for (int i = 1; i <= 6; ++i)
        ASSERT_NE(Add(view, NewSineChannel(i, 8 + i)), nullptr);
    const Printed p = Print(view, false, 3.0, 1.5);
    ASSERT_EQ(p.result, zt::ui::PrintResult::Printed);
    EXPECT_EQ(p.picture.top, p.picture.bottom) << "no room: no picture";
    EXPECT_GT(Count(p.page, 0), 100) << "header and tables";
    EXPECT_FALSE(view->IsPrinting());
}

TEST_F(AxPrintTest, ABusyRedrawLockEndsTheJobWithAMessage)
{
    ZTAxView* view = NewView();
    Add(view, NewSineChannel(1, 16));
    zt::win::Event stop = zt::win::Event::create(true, false);
    std::atomic<bool> held{false};
    std::thread holder([&] {
        zt::win::waitOne(system->GetRedrawMutex(), zt::win::INFINITE);
        held = true;
        zt::win::waitOne(stop, zt::win::INFINITE);
        system->GetRedrawMutex().release();
    });
    while (!held)
        std::this_thread::yield();
    view->SetPrintLockLimitMs(400);
    const Printed p = Print(view, false);
    EXPECT_NE(p.result, zt::ui::PrintResult::Printed);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Command failed."});
    EXPECT_FALSE(view->IsPrinting());

    // A preview that cannot start says so and leaves the count.
    view->OnFilePrintPreview();
    EXPECT_EQ(system->GetPrintPreviewCount(), 0);
    EXPECT_EQ(Boxes().size(), 2u);
    stop.set();
    holder.join();
}

TEST_F(AxPrintTest, PreviewCountsWhileOpen)
{
    ZTAxView* view = NewView();
    Add(view, NewSineChannel(1, 16));
    ASSERT_EQ(system->GetPrintPreviewCount(), 0);
    view->runCommand(zt::ui::cmd::FilePrintPreview);
    EXPECT_EQ(system->GetPrintPreviewCount(), 1);
    zt::ui::PreviewWindow* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
            preview = p;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->pageCount(), 1);
    ASSERT_NE(preview->action(ztviewcmd::PrintColors), nullptr);
    EXPECT_FALSE(preview->action(ztviewcmd::PrintColors)->isEnabled()) << "no colours dialog for a spectrum yet";
    preview->close();
    EXPECT_EQ(system->GetPrintPreviewCount(), 0);
}

} // namespace
