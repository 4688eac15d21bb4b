// Printing a spectrum view on the test printer: the page's colours, the picture's place and
// aspect, the tables, the screen colours afterwards, a busy redraw lock, the preview count and the
// preview's print colours.
#include "axview_fixture.h"
#include "page_ink.h"
#include "redraw_holder.h"
#include "gdi/testprinter.h"
#include "com/bstr.h"
#include "model/engunits.h"
#include "views/ZTViewServices.h"
#include "vistrel.h"
#include "ui/print.h"
#include "uicore/recording_ui.h"
#include "views/ZTPreviewView.h"
#include "../../shell/tests/signal_dialogs.h"
#include "views/ZTView.h"
#include "win/sync.h"
#include "win/wait.h"

#include <QAction>
#include <QImage>
#include <QTest>
#include <QPixmap>

#include <atomic>
#include <set>

namespace {
using namespace axtest;

QRgb Rgb(std::uint32_t c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

int Count(const QImage& page, std::uint32_t colour) { return pageink::CountOf(page, Rgb(colour)); }

// Blank columns that part the number and the unit of a printed label (a space: five at the label
// font's size on a page); the gaps beside a digit or the point are at most three.
constexpr int kWordGap = 4;

// The page's mapping on a printer of 100 dots per inch: one unit is one pixel.
struct PageText {
    int rowHeight = 0;
    int width = 0;
};
PageText MeasureOnPage(const std::string& text, int weight)
{
    zt::gdi::TestPrinter printer(100, false);
    zt::gdi::Dc dc;
    EXPECT_TRUE(dc.AttachTestPrinter(printer));
    dc.SetMapMode(zt::gdi::MM_ANISOTROPIC);
    dc.SetWindowExt(800, -800);
    dc.SetViewportExt(800, 800);
    zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfWeight = 700;
    zt::gdi::Font bold(lf);
    lf.lfWeight = weight;
    zt::gdi::Font font(lf);
    dc.SelectObject(&bold);
    PageText out;
    out.rowHeight = dc.GetTextExtent("Channel").cy + 5;
    dc.SelectObject(&font);
    out.width = dc.GetTextExtent(text).cx;
    dc.DeleteDC();
    return out;
}

// The texts of the lowest printed row: [first, last] x of each run of ink, runs split by at least
// `gap` blank columns.
std::vector<std::pair<int, int>> LastRowTexts(const QImage& page, int rowHeight, int gap = 7)
{
    const auto ink = [&](int x, int y) { return (page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF; };
    int bottom = -1;
    for (int y = page.height() - 1; y >= 0 && bottom < 0; --y)
        for (int x = 0; x < page.width() && bottom < 0; ++x)
            if (ink(x, y))
                bottom = y;
    std::vector<std::pair<int, int>> runs;
    if (bottom < 0)
        return runs;
    // A row's text is its height less the 5 units between rows: the row above stays out.
    const int top = std::max(0, bottom - (rowHeight - 5) + 1);
    return pageink::InkGroups(page, QRect(0, top, page.width(), bottom - top + 1), gap);
}

// The frequency labels under a printed picture (page of 100 dots per inch, picture in page units
// with y upward): the lowest band of ink rows in the picture, split into words at runs of blank
// columns wider than the gaps inside a number; a label is a number and its unit ("500.00 KHz"),
// [first, last] x of each. Empty when the words do not pair up. `inkHeight` is the band's height.
std::vector<std::pair<int, int>> FrequencyLabelsOnPage(const QImage& page, const ZTAxView::PrintedPicture& picture,
                                                       int* inkHeight)
{
    const int left = std::max(picture.left, 0), right = std::min(picture.right, page.width()) - 1;
    const int top = std::max(-picture.top, 0);
    int last = std::min(-picture.bottom, page.height()) - 1;
    const auto rowInk = [&](int y) { return !pageink::InkGroups(page, QRect(left, y, right - left + 1, 1), 1).empty(); };
    while (last >= top && !rowInk(last))
        --last;
    int first = last;
    while (first > top && rowInk(first - 1))
        --first;
    *inkHeight = last - first + 1;
    const auto words = pageink::InkGroups(page, QRect(left, first, right - left + 1, last - first + 1), kWordGap);
    std::vector<std::pair<int, int>> labels;
    if (words.size() % 2 != 0)
        return labels;
    for (size_t i = 0; i < words.size(); i += 2)
        labels.push_back({words[i].first, words[i + 1].second});
    return labels;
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
    // A view with two computed spectra: channel 1 printed in 0x00AA00, channel 2 in 0xAA00AA.
    struct TwoTraces {
        ZTAxView* view;
        ZTChannel* a;
        ZTChannel* b;
    };
    TwoTraces OpenTwoTraces()
    {
        ZTAxView* view = NewView();
        ZTChannel* a = NewSineChannel(1, 16);
        ZTChannel* b = NewSineChannel(2, 8);
        a->SetPrintColor(0x00AA00);
        b->SetPrintColor(0xAA00AA);
        CAxTrace* ta = Add(view, a);
        CAxTrace* tb = Add(view, b);
        EXPECT_TRUE(Compute(view, ta));
        EXPECT_TRUE(Compute(view, tb));
        return {view, a, b};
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
    ZTAxView* view = OpenTwoTraces().view;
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

// A print reads the spectra once: those of a view that was not painted since its trace came (its
// frame minimised) are computed before the page is drawn, and the page shows them.
TEST_F(AxPrintTest, APrintWaitsForTheSpectraOfAViewThatWasNotPainted)
{
    ZTAxView* view = NewView();
    dynamic_cast<zt::ui::ChildFrame*>(view->frame())->showMinimized();
    processAll();
    ZTChannel* a = NewSineChannel(1, 16);
    a->SetPrintColor(0x00AA00);
    // The largest size: a computation that takes its time.
    CAxTrace* t = Add(view, a, ZTFFTBuffer::kInitialMaxSize);
    processAll();
    ASSERT_TRUE(t->GetFFTBuffer()->IsNeverPublished()) << "not painted: nothing computed";
    // The print's bound on its wait is for a user at the print dialog; here the wait is the point,
    // and a loaded machine under a sanitizer can take longer than that for the largest spectrum.
    view->SetPrintLockLimitMs(600000);

    const Printed p = Print(view, true);
    ASSERT_EQ(p.result, zt::ui::PrintResult::Printed);
    EXPECT_TRUE(t->HasData());
    // Its row alone takes about 900 dots of the colour, with the spectrum about 19 000.
    EXPECT_GT(Count(p.page, 0x00AA00), 5000) << "the spectrum in its print colour";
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
    for (int i = 1; i <= 40; ++i)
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
    preview->updateCmdUI();
    EXPECT_EQ(preview->action(ztviewcmd::PrintColors)->isEnabled(), view->GetPrinterColorClass() > 1);
    preview->close();
    EXPECT_EQ(system->GetPrintPreviewCount(), 0);
}

TEST_F(AxPrintTest, ACursorRowPrintsItsNumberGraphicFrequencyAndValue)
{
    struct Column {
        int x;
        std::string text;
    };
    // The cursor's own read-outs, as the row must print them.
    const auto expectedRow = [](ZTAxView* view, bool attached) {
        CVistrelWrapper control(view->GetControlItem()->GetDispatch().get());
        ComPtr<IDispatch> d;
        control.GetCursor(0, d.put());
        ComPtr<IVistrelCursor> cursor;
        EXPECT_TRUE(d && SUCCEEDED(d->QueryInterface(IID_IVistrelCursor, cursor.putVoid())));
        const ZTFftDigits digits = ZTGetViewServices().GetFftDigits();
        double position = 0.0, value = 0.0;
        cursor->get_Position(&position);
        cursor->get_Value(&value);
        std::vector<Column> row{{140, "1"}};
        ComPtr<IVornGraphic> graphic;
        EXPECT_EQ(cursor->get_Graphic(graphic.put()) == S_OK && graphic, attached);
        if (attached) {
            BSTR name = nullptr;
            graphic->get_Name(&name);
            row.push_back({230, zt::com::bstrToLatin1(name)});
            SysFreeString(name);
        }
        row.push_back({300, FormatEngineeringValueEx("Hz", digits.horizontal, position)});
        if (attached)
            row.push_back({365, FormatEngineeringValueEx("dB", digits.vertical, value)});
        return row;
    };
    const auto check = [](const QImage& page, const std::vector<Column>& row) {
        const int rowHeight = MeasureOnPage("", 400).rowHeight;
        const std::vector<std::pair<int, int>> runs = LastRowTexts(page, rowHeight);
        ASSERT_EQ(runs.size(), row.size());
        for (size_t i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(row[i].text);
            const int width = MeasureOnPage(row[i].text, 400).width;
            const int inked = runs[i].second - runs[i].first + 1;
            EXPECT_NEAR((runs[i].first + runs[i].second) / 2.0, row[i].x, 4.0) << "centred on its column";
            EXPECT_LE(inked, width + 1);
            EXPECT_GE(inked, width - 6);
        }
    };

    // No spectrum to sit on: the number and the frequency only.
    ZTAxView* bare = NewView();
    bare->runCommand(ztaxcmd::Cursor1);
    processAll();
    const Printed unattached = Print(bare, false);
    ASSERT_EQ(unattached.result, zt::ui::PrintResult::Printed);
    check(unattached.page, expectedRow(bare, false));

    ZTAxView* view = NewView();
    CAxTrace* t = Add(view, NewSineChannel(1, 16));
    ASSERT_TRUE(Compute(view, t));
    view->runCommand(ztaxcmd::Cursor1);
    processAll();
    const std::vector<Column> row = expectedRow(view, true);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_FALSE(row[1].text.empty());
    const Printed attached = Print(view, false);
    ASSERT_EQ(attached.result, zt::ui::PrintResult::Printed);
    check(attached.page, row);
}

TEST_F(AxPrintTest, PrintWaitsOutARefreshThreadThatWaitsForThisThreadsPaint)
{
    ZTAxView* view = NewView();
    CAxTrace* t = Add(view, NewSineChannel(1, 16));
    ASSERT_TRUE(Compute(view, t));

    // The refresh thread's redraw pass: redraw mutex held while it waits for the view's paint,
    // asked for before the print job runs.
    RedrawPass pass(system->GetRedrawMutex(), view->handle(),
                    [](const std::function<bool()>& c) { return pumpUntil(c, 10s); });
    ASSERT_TRUE(pass.Held());

    const Printed p = Print(view, false);
    EXPECT_TRUE(pass.Finish());
    EXPECT_EQ(p.result, zt::ui::PrintResult::Printed);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(view->IsPrinting());
    // The job gave the mutex back.
    std::thread probe([&] {
        const zt::win::WaitResult r = zt::win::waitOne(system->GetRedrawMutex(), 0);
        EXPECT_TRUE(r.acquired());
        if (r.acquired())
            system->GetRedrawMutex().release();
    });
    probe.join();
}

// The preview's "Colors..." lists the traces by source channel; a new print colour shows at once
// on the page, in the spectrum and in its table row.
TEST_F(AxPrintTest, PreviewColorsListsSourceChannelsAndRendersTheNewColour)
{
    const auto [view, a, b] = OpenTwoTraces();
    // A third trace whose source channel is gone has nothing to colour: it is not listed.
    ZTChannel* gone = NewSineChannel(3, 4);
    gone->SetPrintColor(0x0000CC);
    CAxTrace* orphan = Add(view, gone);
    ASSERT_NE(orphan, nullptr);
    orphan->SetSource(nullptr);
    ASSERT_EQ(orphan->GetSourceChannel(), nullptr);
    ASSERT_EQ(view->GetTraces().size(), 3u);
    processAll();
    zt::gdi::TestPrinter printer(100, true);
    zt::ui::RecordingUiServices ui;
    zt::ui::setPreviewTestPrinter(&printer);
    struct Unset {
        ~Unset()
        {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
                    p->close();
            zt::ui::setPreviewTestPrinter(nullptr);
        }
    } unset;
    view->runCommand(zt::ui::cmd::FilePrintPreview);
    zt::ui::PreviewWindow* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
            preview = p;
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(dynamic_cast<ZTPreviewView*>(preview->previewView()), nullptr);
    preview->updateCmdUI();
    QAction* colors = preview->action(ztviewcmd::PrintColors);
    ASSERT_NE(colors, nullptr);
    EXPECT_TRUE(colors->isEnabled());
    ASSERT_EQ(preview->pageImages().size(), 1u);
    EXPECT_GT(Count(preview->pageImages()[0], 0xAA00AA), 500);

    const std::uint32_t chosen = 0xFF8000; // RGB(0, 128, 255)
    ui.answerColor(chosen);
    std::vector<std::string> rows;
    auto ran = sigtest::WhenModal<ZTPrintTraceDlg>([&, b = b](ZTPrintTraceDlg& d) {
        ZTTraceListCtrl* list = d.GetList();
        for (int r = 0; r < list->itemCount(); ++r)
            rows.push_back(list->itemText(r, 0));
        for (int r = 0; r < list->itemCount(); ++r)
            if (list->GetRowChannel(r) == b)
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(r).center());
        QTest::mouseClick(qobject_cast<QAbstractButton*>(d.item(ZTPrintTraceDlg::kChange)), Qt::LeftButton);
        QTest::mouseClick(qobject_cast<QAbstractButton*>(d.item(zt::ui::kIdCancel)), Qt::LeftButton);
    });
    colors->trigger();
    ASSERT_TRUE(*ran);
    EXPECT_EQ(rows, (std::vector<std::string>{a->GetName(), b->GetName()}));
    EXPECT_EQ(b->GetPrintColor(), chosen);
    EXPECT_EQ(a->GetPrintColor(), 0x00AA00u);

    ASSERT_EQ(preview->pageImages().size(), 1u);
    const QImage& page = preview->pageImages()[0];
    EXPECT_EQ(Count(page, 0xAA00AA), 0);
    EXPECT_GT(Count(page, chosen), 500) << "the spectrum and its table row in the new colour";
    EXPECT_GT(Count(page, 0x00AA00), 500);
}

// A spectrum of 0 to 5 MHz: the labels between the ends ("500.00 KHz") are wider than the last
// ("5.00 MHz"). On every page size the printed labels stand apart, with more white between them
// than inside one, evenly spaced along the axis.
TEST_F(AxPrintTest, PrintedFrequencyLabelsNeverRunIntoEachOther)
{
    ZTAxView* view = NewView();
    CAxTrace* trace = Add(view, NewSineChannel(1, 16));
    ASSERT_TRUE(Compute(view, trace));
    view->SetGridVisible(1);
    view->SetHorizontalSpan(5e6);
    view->SetHorizontalCenter(2.5e6);
    processAll();
    ASSERT_DOUBLE_EQ(view->GetHorizontalCenter(), 2.5e6);
    ASSERT_DOUBLE_EQ(view->GetHorizontalSpan(), 5e6);
    const struct {
        const char* name;
        double width, height;
    } pages[] = {{"letter", 8.5, 11.0}, {"letter landscape", 11.0, 8.5}, {"A4", 8.27, 11.69},
                 {"A5 landscape", 8.27, 5.83}, {"postcard", 4.0, 6.0}, {"wide strip", 14.0, 4.0}};
    for (const auto& size : pages) {
        SCOPED_TRACE(size.name);
        const Printed p = Print(view, false, size.width, size.height);
        ASSERT_EQ(p.result, zt::ui::PrintResult::Printed);
        ASSERT_GT(p.picture.right - p.picture.left, 0);
        int inkHeight = 0;
        const auto labels = FrequencyLabelsOnPage(p.page, p.picture, &inkHeight);
        ASSERT_GE(labels.size(), 2u) << "the labels pair up into numbers and units";
        ASSERT_GT(inkHeight, 4);
        std::vector<double> centres;
        for (size_t k = 0; k < labels.size(); ++k) {
            centres.push_back((labels[k].first + labels[k].second) / 2.0);
            if (k > 0) {
                EXPECT_GE(labels[k].first - labels[k - 1].second, inkHeight)
                    << "labels " << k - 1 << " and " << k << " at " << labels[k - 1].first << ".."
                    << labels[k - 1].second << " and " << labels[k].first << ".." << labels[k].second;
            }
        }
        const double pitch = (centres.back() - centres.front()) / double(centres.size() - 1);
        for (size_t k = 1; k < centres.size(); ++k)
            EXPECT_NEAR(centres[k] - centres[k - 1], pitch, 3.0) << "label " << k;
    }
}

} // namespace
