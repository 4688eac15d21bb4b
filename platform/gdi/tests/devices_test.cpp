// Devices: capabilities, printer fallbacks, colours, object creation and threads.
#include "canvas.h"

#include "testkit/testkit.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>

#include <thread>

namespace zt::gdi {
namespace {

using testing::Canvas;

// Both printers are 2 by 2 inches, so the page size in dots follows from the resolution: 2 x 300
// gives the 600 expected for HORZRES and VERTRES.
TEST(Devices, CapabilitiesOfPrintersAndMemory)
{
    TestPrinter mono(100, false, 2, 2), colour(300, true, 2, 2);
    Dc m, c, mem;
    ASSERT_TRUE(m.AttachTestPrinter(mono));
    ASSERT_TRUE(c.AttachTestPrinter(colour));
    ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
    EXPECT_TRUE(m.IsPrinting());
    EXPECT_FALSE(mem.IsPrinting());
    EXPECT_EQ(m.GetDeviceCaps(PLANES), 1);
    EXPECT_EQ(m.GetDeviceCaps(NUMCOLORS), 2);
    EXPECT_EQ(m.GetDeviceCaps(BITSPIXEL), 1);
    EXPECT_TRUE(c.GetDeviceCaps(PLANES) > 1 || c.GetDeviceCaps(NUMCOLORS) > 2) << "colour printer tells itself apart";
    EXPECT_EQ(m.GetDeviceCaps(TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(mem.GetDeviceCaps(TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(c.GetDeviceCaps(LOGPIXELSX), 300);
    EXPECT_EQ(c.GetDeviceCaps(LOGPIXELSY), 300);
    EXPECT_EQ(c.GetDeviceCaps(HORZRES), 600);
    EXPECT_EQ(c.GetDeviceCaps(VERTRES), 600);
    EXPECT_EQ(mem.GetDeviceCaps(BITSPIXEL), 32);

    // A memory DC made for a printer measures like it.
    Dc compat;
    ASSERT_TRUE(compat.CreateCompatibleDC(&c));
    EXPECT_EQ(compat.GetDeviceCaps(LOGPIXELSX), 300);
    EXPECT_FALSE(compat.IsPrinting());
}

TEST(Devices, FreshDcHasThePlatformDefaults)
{
    Dc dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    // Comparing pointers works because the stock functions return the same static object on each
    // call.
    EXPECT_EQ(dc.currentPen(), StockPen(BLACK_PEN));
    EXPECT_EQ(dc.currentPen()->width(), 0);
    EXPECT_EQ(dc.currentBrush(), StockBrush(WHITE_BRUSH));
    EXPECT_EQ(dc.currentFont(), StockFont(SYSTEM_FONT));
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(dc.GetBkColor(), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetTextColor(), 0u);
    EXPECT_EQ(dc.GetROP2(), R2_COPYPEN);
    EXPECT_EQ(dc.GetTextAlign(), TA_LEFT | TA_TOP);
    EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
    // Without a bitmap it measures but has nothing to draw on.
    EXPECT_GT(dc.GetTextExtent("Abc").cx, 0);
    // Drawing without a bitmap still reports success, unlike drawing on a DC whose creation
    // failed.
    EXPECT_TRUE(dc.LineTo(5, 5));
    EXPECT_EQ(dc.GetPixel(0, 0), CLR_INVALID);
    EXPECT_FALSE(dc.CreateCompatibleDC(nullptr)) << "already made";

    // An information context measures like the screen and takes no bitmap.
    Dc ic;
    // One failure is armed on purpose: CreateIC has to succeed all the same, so it must not depend
    // on the counter. The reset afterwards keeps a leftover failure from hitting the bitmap
    // created below.
    failNextCreations(1);
    ASSERT_TRUE(ic.CreateIC());
    failNextCreations(0);
    EXPECT_EQ(ic.GetTextExtent("Abc"), dc.GetTextExtent("Abc"));
    EXPECT_EQ(ic.GetDeviceCaps(LOGPIXELSY), dc.GetDeviceCaps(LOGPIXELSY));
    Bitmap b;
    ASSERT_TRUE(b.CreateCompatibleBitmap(&ic, 4, 4));
    // The bitmap has pixels and sits in no other DC, so the null shows the information context
    // refusing it.
    EXPECT_EQ(ic.SelectObject(&b), nullptr);
}

// Each mode draws the same line twice. With R2_NOT or R2_XORPEN on a screen the second pass would
// bring the white back; on a printer the line has to stay red. The printer is the mono one, yet
// red is expected, so the colour flag must not change the page pixels.
TEST(PrinterFallbacks, NotAndXorDrawInThePenColour)
{
    for (int rop : {R2_NOT, R2_XORPEN, R2_NOTMERGEPEN, R2_MERGEPEN}) {
        TestPrinter printer(100, false, 1, 1);
        Dc dc;
        ASSERT_TRUE(dc.AttachTestPrinter(printer));
        Pen red(PS_SOLID, 0, RGB(255, 0, 0));
        dc.SelectObject(&red);
        dc.SetROP2(rop);
        dc.MoveTo(10, 10);
        dc.LineTo(50, 10);
        dc.MoveTo(10, 10);
        dc.LineTo(50, 10);
        dc.DeleteDC();
        EXPECT_EQ(printer.page().pixel(20, 10) & 0xFFFFFF, 0xFF0000u) << rop;
    }
}

// On a screen a second DrawFocusRect erases the first, because it draws by XOR. On the page both
// calls must leave the same dots: the top row covers x 10 to 29, which is 20 pixels, and 10 of
// them are black.
TEST(PrinterFallbacks, FocusRectangleIsAPlainDottedFrame)
{
    TestPrinter printer(100, true, 1, 1);
    Dc dc;
    ASSERT_TRUE(dc.AttachTestPrinter(printer));
    dc.DrawFocusRect(RECT{10, 10, 30, 20});
    dc.DrawFocusRect(RECT{10, 10, 30, 20});
    dc.DeleteDC();
    const QImage& page = printer.page();
    int black = 0;
    for (int x = 10; x < 30; ++x)
        black += (page.pixel(x, 10) & 0xFFFFFF) == 0;
    EXPECT_EQ(black, 10) << "dots every other pixel, still there after the second call";
    EXPECT_EQ(page.pixel(11, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(page.pixel(20, 15) & 0xFFFFFF, 0xFFFFFFu) << "inside untouched";
}

TEST(PrinterFallbacks, RangeShadeBlendsAsATranslucentFill)
{
    TestPrinter printer(100, true, 1, 1);
    Dc page;
    ASSERT_TRUE(page.AttachTestPrinter(printer));
    Brush black(0);
    // The page is 100 by 100 pixels. Rows 0 to 9 turn black and rows 10 to 19 stay white, so the
    // 20-row band covers both cases.
    page.FillRect(RECT{0, 0, 100, 10}, &black);

    // The shade as the trace overlay draws it: a band filled with the channel colour, the plot
    // blended over it, the result copied back.
    Dc mem;
    Bitmap band;
    ASSERT_TRUE(mem.CreateCompatibleDC(&page));
    ASSERT_TRUE(band.CreateCompatibleBitmap(&page, 100, 20));
    Bitmap* old = mem.SelectObject(&band);
    Brush red(RGB(255, 0, 0));
    mem.FillRect(RECT{0, 0, 100, 20}, &red);
    BLENDFUNCTION bf;
    // The page gets a weight of 192 out of 255, which leaves 63 for the red band. Black becomes
    // 63, 0, 0; white becomes 192 + 63 = 255 in red and 192 in green and blue.
    bf.SourceConstantAlpha = 192;
    EXPECT_TRUE(mem.AlphaBlend(0, 0, 100, 20, &page, 0, 0, 100, 20, bf));
    EXPECT_TRUE(page.BitBlt(0, 0, 100, 20, &mem, 0, 0, SRCCOPY));
    mem.SelectObject(old);
    page.DeleteDC();

    auto near = [](QRgb got, int r, int g, int b) {
        return std::abs(qRed(got) - r) <= 1 && std::abs(qGreen(got) - g) <= 1 && std::abs(qBlue(got) - b) <= 1;
    };
    // Red at 63/255 over the page: black becomes dark red, white becomes pink.
    EXPECT_TRUE(near(printer.page().pixel(50, 5), 63, 0, 0)) << std::hex << printer.page().pixel(50, 5);
    EXPECT_TRUE(near(printer.page().pixel(50, 15), 255, 192, 192)) << std::hex << printer.page().pixel(50, 15);
    EXPECT_EQ(printer.page().pixel(50, 25) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(PrinterFallbacks, BlendAndMaskedCopiesOntoThePage)
{
    TestPrinter printer(100, true, 1, 1);
    Dc page;
    ASSERT_TRUE(page.AttachTestPrinter(printer));
    Canvas blue(10, 10, RGB(0, 0, 255), &page);
    BLENDFUNCTION bf;
    // Blue at 128 of 255 over white paper leaves red at 255 x 127 / 255 = 127, while blue stays at
    // 255.
    bf.SourceConstantAlpha = 128;
    EXPECT_TRUE(page.AlphaBlend(0, 0, 10, 10, &blue.dc, 0, 0, 10, 10, bf));
    // SRCAND cannot read the page either: a plain copy.
    EXPECT_TRUE(page.BitBlt(20, 0, 10, 10, &blue.dc, 0, 0, SRCAND));
    page.DeleteDC();
    const QRgb blended = printer.page().pixel(5, 5);
    EXPECT_NEAR(qRed(blended), 127, 1);
    EXPECT_NEAR(qBlue(blended), 255, 1);
    EXPECT_EQ(printer.page().pixel(25, 5) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(page.GetPixel(5, 5), CLR_INVALID) << "a page cannot be read";
}

// A Qt message handler is a plain function pointer and cannot capture a local, so the count is a
// global that the test resets before use.
int g_warnings = 0;
void countWarnings(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++g_warnings;
}

// Gives a PDF page operations it cannot do as asked, such as inverting and XOR copies. QPainter
// prints a warning when a raster operation is set on an engine without support for it, so the
// count has to stay at zero.
TEST(PrinterFallbacks, PdfPagesTakeEveryOperationWithoutComplaint)
{
    zt::testkit::TempDir dir;
    const QString path = QString::fromStdString((dir / "page.pdf").string());
    Canvas blue(10, 10, RGB(0, 0, 255));
    g_warnings = 0;
    QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    {
        // Leaving the block destroys dc, then the painter, then the writer. The PDF is therefore
        // finished before the file is read, and warnings raised while closing it are still
        // counted.
        QPdfWriter writer(path);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&writer);
        Dc dc;
        ASSERT_TRUE(dc.AttachPrinter(p, false));
        EXPECT_TRUE(dc.IsPrinting());
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 300);
        EXPECT_EQ(dc.GetDeviceCaps(NUMCOLORS), 2);
        EXPECT_GT(dc.GetDeviceCaps(HORZRES), 2000);
        dc.SetROP2(R2_NOT);
        dc.MoveTo(10, 10);
        dc.LineTo(500, 300);
        dc.DrawFocusRect(RECT{20, 20, 200, 100});
        BLENDFUNCTION bf;
        bf.SourceConstantAlpha = 100;
        dc.AlphaBlend(0, 0, 100, 100, &blue.dc, 0, 0, 10, 10, bf);
        dc.BitBlt(200, 200, 10, 10, &blue.dc, 0, 0, SRCINVERT);
        Font f(-40, 0, FW_BOLD, false, false, false, kLabelFace);
        dc.SelectObject(&f);
        dc.TextOut(100, 400, "Zentrav 1.0 <s");
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings, 0);
    EXPECT_EQ(zt::testkit::readFile(dir / "page.pdf").substr(0, 5), "%PDF-");
}

TEST(Colours, OleTranslation)
{
    struct Case {
        OLE_COLOR ole;
        std::optional<COLORREF> expected;
    };
    // COLORREF holds red in its low byte, so 0x0000FFFF is yellow. The refused cases are two with
    // an unsupported top byte, 999, which does not fit a byte, and 60, which does but is not in
    // the colour table.
    const Case cases[] = {
        {0x80000000u | COLOR_BTNFACE, GetSysColor(COLOR_BTNFACE)},
        {0x80000000u | COLOR_WINDOWTEXT, GetSysColor(COLOR_WINDOWTEXT)},
        {0x0000FFFFu, RGB(255, 255, 0)},
        {0x00123456u, 0x123456u},
        {0x04000000u | 0x00FF00u, std::nullopt},
        {0x01000005u, std::nullopt},
        {0x80000000u | 999u, std::nullopt},
        {0x80000000u | 60u, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translateOleColor(c.ole), c.expected) << std::hex << c.ole;
        // A recognisable start value shows that a failed translation leaves the target untouched.
        COLORREF out = 0xABCDEF;
        EXPECT_EQ(OleTranslateColor(c.ole, &out), c.expected.has_value());
        EXPECT_EQ(out, c.expected.value_or(0xABCDEF));
    }
}

TEST(Colours, SystemColoursComeFromThePalette)
{
    // The test runs on the GUI thread, where GetSysColor reads the palette, so the values must
    // match it and not the fallbacks.
    const QPalette pal = QGuiApplication::palette();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), fromQColor(pal.color(QPalette::Active, QPalette::Button)));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), fromQColor(pal.color(QPalette::Active, QPalette::Highlight)));
    EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), fromQColor(pal.color(QPalette::Disabled, QPalette::Text)));
    EXPECT_EQ(GetSysColor(12345), 0u);
    EXPECT_EQ(toQColor(RGB(1, 2, 3)), QColor(1, 2, 3));

    Brush sys;
    EXPECT_TRUE(sys.CreateSysColorBrush(COLOR_WINDOW));
    EXPECT_EQ(sys.color(), GetSysColor(COLOR_WINDOW));
    EXPECT_FALSE(sys.CreateSysColorBrush(12345));
}

// The right and bottom of a RECT are exclusive, so 2, 2, 18, 10 puts the outer ring at x 2 and 17
// and y 2 and 9. The inner ring lies one pixel further in, at x 3 and 16 and y 3 and 8. The
// unusual fill colour shows which pixels were not drawn.
TEST(Colours, EdgesUseTheSystemColours)
{
    struct Case {
        unsigned edge;
        int outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    };
    const Case cases[] = {
        {EDGE_RAISED, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
        {EDGE_SUNKEN, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
    };
    for (const Case& cs : cases) {
        Canvas c(20, 12, RGB(1, 2, 3));
        c.dc.DrawEdge(RECT{2, 2, 18, 10}, cs.edge, BF_RECT);
        EXPECT_EQ(c.at(8, 2), GetSysColor(cs.outerTopLeft));
        EXPECT_EQ(c.at(2, 5), GetSysColor(cs.outerTopLeft));
        EXPECT_EQ(c.at(8, 9), GetSysColor(cs.outerBottomRight));
        EXPECT_EQ(c.at(17, 5), GetSysColor(cs.outerBottomRight));
        EXPECT_EQ(c.at(8, 3), GetSysColor(cs.innerTopLeft));
        EXPECT_EQ(c.at(3, 5), GetSysColor(cs.innerTopLeft));
        EXPECT_EQ(c.at(8, 8), GetSysColor(cs.innerBottomRight));
        EXPECT_EQ(c.at(16, 5), GetSysColor(cs.innerBottomRight));
        EXPECT_EQ(c.at(8, 5), RGB(1, 2, 3)) << "middle untouched";
        EXPECT_EQ(c.at(18, 5), RGB(1, 2, 3)) << "right edge exclusive";
    }
    // Only the chosen sides: one outer border along the top.
    Canvas c(20, 12, RGB(1, 2, 3));
    c.dc.DrawEdge(RECT{2, 2, 18, 10}, BDR_SUNKENOUTER, BF_TOP);
    EXPECT_EQ(c.at(8, 2), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(c.at(8, 3), RGB(1, 2, 3));
    EXPECT_EQ(c.at(2, 5), RGB(1, 2, 3));
    EXPECT_EQ(c.at(8, 9), RGB(1, 2, 3));
}

TEST(Creation, EmptyOversizedAndFailingCreationsGiveNull)
{
    struct Case {
        int w, h;
    };
    // The cases are a zero side, a negative side, one side that is too long, and 20000 x 20000,
    // which asks for 400 million pixels.
    for (Case cs : {Case{0, 10}, Case{10, 0}, Case{-1, 5}, Case{40000, 10}, Case{20000, 20000}}) {
        Bitmap b;
        EXPECT_FALSE(b.CreateCompatibleBitmap(nullptr, cs.w, cs.h)) << cs.w << "x" << cs.h;
        EXPECT_FALSE(b.isCreated());
        Dc dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_EQ(dc.SelectObject(&b), nullptr) << "a bitmap without pixels cannot be selected";
    }

    failNextCreations(1);
    Bitmap b;
    EXPECT_FALSE(b.CreateCompatibleBitmap(nullptr, 10, 10));
    EXPECT_TRUE(b.CreateCompatibleBitmap(nullptr, 10, 10)) << "the hook fails one creation only";

    // The failed DC uses the first armed failure and bitmap c the second, so the last
    // CreateCompatibleDC succeeds. The calls in between must fail cleanly on a DC that was not
    // made; b is valid, so the null is due to the DC.
    failNextCreations(2);
    Dc dc;
    EXPECT_FALSE(dc.CreateCompatibleDC(nullptr));
    EXPECT_FALSE(dc.isValid());
    EXPECT_FALSE(dc.LineTo(3, 3));
    EXPECT_FALSE(dc.BitBlt(0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    EXPECT_EQ(dc.SelectObject(&b), nullptr);
    Bitmap c;
    EXPECT_FALSE(c.CreateCompatibleBitmap(&dc, 10, 10));
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
}

TEST(Creation, BitmapsAreSharedAndSitInOneDcAtATime)
{
    Canvas first(8, 8, RGB(255, 0, 0));
    Bitmap view = first.bmp; // does not own the pixels but keeps them alive
    // This drops one reference only. The view keeps the pixels and the owner stored with them, so
    // it still counts as selected in the first DC.
    first.bmp.DeleteObject();
    EXPECT_TRUE(view.isCreated());
    EXPECT_EQ(view.image().pixel(3, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_TRUE(view.isSelected());

    Dc other;
    ASSERT_TRUE(other.CreateCompatibleDC(nullptr));
    EXPECT_EQ(other.SelectObject(&view), nullptr) << "still selected in the first DC";
    first.dc.SetPixel(1, 1, RGB(0, 0, 255));
    EXPECT_EQ(view.image().pixel(1, 1) & 0xFFFFFF, 0x0000FFu) << "same pixels";
    // Deleting the DC ends its hold on the bitmap. Another DC may then take it with what was drawn
    // on it, including the blue pixel at 1, 1.
    first.dc.DeleteDC();
    EXPECT_FALSE(view.isSelected());
    EXPECT_NE(other.SelectObject(&view), nullptr);
    EXPECT_EQ(other.GetPixel(1, 1), RGB(0, 0, 255));

    // Selecting the placeholder the DC started with gives the bitmap free again.
    Dc dc;
    Bitmap b;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(b.CreateCompatibleBitmap(&dc, 4, 4));
    Bitmap* placeholder = dc.SelectObject(&b);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(b.isSelected());
    // SelectObject returns the pointer it was given before, not a copy, so it can be compared with
    // the address of b.
    EXPECT_EQ(dc.SelectObject(placeholder), &b);
    EXPECT_FALSE(b.isSelected());
    EXPECT_EQ(dc.GetPixel(0, 0), CLR_INVALID);
}

// The scene mixes label text, a dashed pen and an inverting rectangle. Its DC, bitmap, font and
// pen are all local, so threads calling it share none of them.
QImage drawScene()
{
    Canvas c(120, 40);
    Font f(-13, 0, FW_BOLD, false, false, false, kLabelFace);
    Pen dash(PS_DASHDOT, 0, RGB(0, 0, 200));
    c.dc.SelectObject(&f);
    c.dc.SelectObject(&dash);
    c.dc.TextOut(2, 2, "12.5 <s");
    c.dc.MoveTo(0, 30);
    c.dc.LineTo(119, 35);
    c.dc.SetROP2(R2_NOT);
    c.dc.Rectangle(60, 5, 110, 25);
    return c.image();
}

TEST(Threads, MemoryDcsDrawTheSameOnWorkerThreads)
{
    const QImage expected = drawScene();
    QImage results[4];
    std::vector<std::thread> threads;
    // Each thread writes to its own array element, since the captured r refers to the element and
    // not to the loop variable. No lock is needed as long as the results are read after the joins.
    for (QImage& r : results)
        threads.emplace_back([&r] {
            for (int i = 0; i < 20; ++i)
                r = drawScene();
        });
    for (auto& t : threads)
        t.join();
    for (const QImage& r : results)
        EXPECT_EQ(r, expected);
}

} // namespace
} // namespace zt::gdi
