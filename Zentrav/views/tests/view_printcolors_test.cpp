// The print preview's "Colors..." of a display: when it is offered, the trace colour dialog's
// rows and buttons, the page rendered again in the chosen print colour, the colour saved with the
// display, the screen colours untouched; and the dialog's owner-drawn trace list.
#include "view_fixture.h"
#include "page_ink.h"
#include "../../model/tests/memory_storage.h"

#include "gdi/testprinter.h"
#include "model/SettingValue.h"
#include "ui/print.h"
#include "uicore/message.h"
#include "uicore/recording_ui.h"
#include "views/ZTPreviewView.h"
#include "../../shell/tests/signal_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using zt::gdi::RGB;

using pageink::CountOf;

// Black text and its smoothed edge: dark and without colour.
bool IsBlackInk(QRgb p)
{
    // Both tests are needed. The print colours used here show why: RGB(200, 0, 0) has a qGray of
    // 68 and would pass as dark, but its red and green differ by 200; RGB(0, 128, 255) is already
    // too light at 103. The grey row fill 0xC0 is 192 and fails the first test.
    return qGray(p) < 96 && std::abs(qRed(p) - qGreen(p)) < 24 && std::abs(qGreen(p) - qBlue(p)) < 24;
}

// A COLORREF keeps red in its lowest byte, a QRgb keeps blue there, so the two can't be compared
// directly. RGB(0, 128, 255) is 0xFF8000 as a COLORREF and becomes 0xFF0080FF as a QRgb.
QRgb ToQRgb(zt::gdi::COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A failed ASSERT leaves only this helper, not the calling test, so the caller goes on with the
// button not clicked.
void ClickButton(ZTPrintTraceDlg& d, std::uint32_t id)
{
    auto* b = qobject_cast<QAbstractButton*>(d.item(id));
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
}

// Every test here runs with a colour test printer installed for the previews and with scripted
// answers in place of the colour dialog. Preview windows are top-level widgets, so the fixture
// finds and closes them through QApplication.
class PrintColors : public SystemFixture {
protected:
    void SetUp() override
    {
        SystemFixture::SetUp();
        zt::ui::setPreviewTestPrinter(&printer);
    }
    // The order matters. Previews that a test left open, for instance after a failed ASSERT, are
    // closed while the printer and the system still exist; then the printer pointer is withdrawn,
    // and the base fixture goes last. Windows already finished may still be listed by Qt and are
    // skipped.
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
                p->close();
        zt::ui::setPreviewTestPrinter(nullptr);
        SystemFixture::TearDown();
    }

    // ResizePlot takes the height first, so the plot is 500 wide and 400 high, as in the
    // RenderView calls. Hiding Channel(1) leaves Channel(0) and Channel(2), which lets a test tell
    // a row number from a channel index: row 1 is Channel(2).
    ZTDisplay* OpenWithHiddenTrace()
    {
        ZTDisplay* d = OpenDisplay();
        d->ResizePlot(400, 500, nullptr);
        d->HideTrace(d->FindTrace(Channel(1)));
        return d;
    }

    // The command hands back no window, so the new preview is looked up among the top-level
    // widgets. Finished previews are passed over, which lets a test open a second one after
    // closing the first. The command states are refreshed here so that isEnabled() can be read at
    // once. Returns null when no preview is open.
    zt::ui::PreviewWindow* Preview(ZTView& view)
    {
        view.OnFilePrintPreview();
        zt::ui::PreviewWindow* preview = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
                preview = p;
        if (preview)
            preview->updateCmdUI();
        return preview;
    }

    // The second argument says whether the printer has colour; the monochrome case below passes
    // false. The previews are given a pointer to this member, so it has to stay registered no
    // longer than the fixture lives.
    zt::gdi::TestPrinter printer{100, true};
    zt::ui::RecordingUiServices ui;
};

TEST_F(PrintColors, ADoubleClickedRowTakesTheChosenColourAndThePageShowsIt)
{
    ZTDisplay* display = OpenWithHiddenTrace();
    // Taken before any print colour changes, to be compared with the same rendering at the end of
    // the test.
    const QImage screenBefore = RenderView(*display, 500, 400);
    const zt::gdi::COLORREF oldPrint = Channel(2)->GetPrintColor();
    const zt::gdi::COLORREF chosen = RGB(0, 128, 255);

    zt::ui::PreviewWindow* preview = Preview(*display);
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(dynamic_cast<ZTPreviewView*>(preview->previewView()), nullptr);
    QAction* colors = preview->action(ztviewcmd::PrintColors);
    ASSERT_NE(colors, nullptr);
    EXPECT_TRUE(colors->isEnabled());
    ASSERT_EQ(preview->pageImages().size(), 1u);
    // The old colour must be on the page and the chosen one absent, or the reversed counts after
    // the change would prove nothing.
    EXPECT_GT(CountOf(preview->pageImages()[0], ToQRgb(oldPrint)), 50);
    EXPECT_EQ(CountOf(preview->pageImages()[0], ToQRgb(chosen)), 0);

    // The answer has to be queued before the action is triggered, because the question is asked
    // while trigger() is still running the modal dialog.
    ui.answerColor(chosen);
    std::vector<std::string> rows;
    // The callback is set up first and runs once the dialog is modal inside trigger(). It must end
    // by closing the dialog, or trigger() would not return. The row texts are copied out because
    // the list is gone by the time they are compared.
    auto ran = sigtest::WhenModal<ZTPrintTraceDlg>([&](ZTPrintTraceDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Print Trace Colors");
        ZTTraceListCtrl* list = d.GetList();
        ASSERT_NE(list, nullptr);
        for (int r = 0; r < list->itemCount(); ++r)
            rows.push_back(list->itemText(r, 0));
        ASSERT_EQ(list->itemCount(), 2);
        // itemRect() is in viewport coordinates, so the double click goes to the viewport and not
        // to the list widget itself.
        const QPoint at = list->itemRect(1).center();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        ClickButton(d, zt::ui::kIdCancel); // "Continue"
    });
    colors->trigger();
    // Without this check a dialog that never opened would skip all the expectations inside the
    // callback unnoticed.
    EXPECT_TRUE(*ran);
    std::string ch1, ch3;
    Channel(0)->GetName(&ch1);
    Channel(2)->GetName(&ch3);
    EXPECT_EQ(rows, (std::vector<std::string>{ch1, ch3}));
    EXPECT_TRUE(ui.scriptDone());
    const auto asked = ui.callsOf(zt::ui::RecordedCall::Kind::ChooseColor);
    ASSERT_EQ(asked.size(), 1u);
    // The colour question starts from the trace's present print colour.
    EXPECT_EQ(asked[0].value, oldPrint);
    EXPECT_EQ(Channel(2)->GetPrintColor(), chosen);

    // The page was drawn again at once, in the new colour.
    ASSERT_EQ(preview->pageImages().size(), 1u);
    EXPECT_GT(CountOf(preview->pageImages()[0], ToQRgb(chosen)), 50);
    EXPECT_EQ(CountOf(preview->pageImages()[0], ToQRgb(oldPrint)), 0);

    // Saved with the display's trace.
    MemoryStorage storage;
    // Display index 0 is stored as "Display 00", while the trace key counts from one: Channel(2)
    // is "Trace 03". The colour is stored as the decimal COLORREF, here 16744448 for RGB(0, 128,
    // 255).
    ZTCompositeSettingValue root("System 00");
    display->SaveSettings(0, &root);
    root.Save(&storage);
    EXPECT_EQ(storage.Read("System 00\\Display 00\\Trace 03", "TraceColorForPrint"), std::to_string(chosen));

    // The screen shows its own colours as before.
    EXPECT_EQ(RenderView(*display, 500, 400), screenBefore);
}

TEST_F(PrintColors, OfferedOnlyForAColourPrinterAndCancelOrNoSelectionChangeNothing)
{
    ZTDisplay* display = OpenWithHiddenTrace();

    // A monochrome printer: disabled.
    {
        // This printer lives only in this block, so its preview is closed and the fixture's
        // printer put back before the block ends.
        zt::gdi::TestPrinter mono(100, false);
        zt::ui::setPreviewTestPrinter(&mono);
        zt::ui::PreviewWindow* preview = Preview(*display);
        ASSERT_NE(preview, nullptr);
        EXPECT_FALSE(preview->action(ztviewcmd::PrintColors)->isEnabled());
        preview->close();
        zt::ui::setPreviewTestPrinter(&printer);
    }

    zt::ui::PreviewWindow* preview = Preview(*display);
    ASSERT_NE(preview, nullptr);
    QAction* colors = preview->action(ztviewcmd::PrintColors);
    ASSERT_TRUE(colors->isEnabled());
    const zt::gdi::COLORREF before = Channel(0)->GetPrintColor();

    // Cancel in the colour dialog leaves the colour; without a selection "Change" asks nothing.
    ui.answerColor(std::nullopt);
    // Only one answer is queued for two clicks on "Change". The first click uses it up as a
    // cancel; the second finds no selected row. The single recorded call checked afterwards shows
    // that the second click asked nothing.
    auto ran = sigtest::WhenModal<ZTPrintTraceDlg>([&](ZTPrintTraceDlg& d) {
        ZTTraceListCtrl* list = d.GetList();
        ASSERT_NE(list, nullptr);
        list->setCurrentItem(list->topLevelItem(0));
        list->topLevelItem(0)->setSelected(true);
        ClickButton(d, ZTPrintTraceDlg::kChange);
        // Selection and current item are separate in Qt, so both are cleared to leave no row that
        // could be taken as chosen.
        list->clearSelection();
        list->setCurrentItem(nullptr);
        ClickButton(d, ZTPrintTraceDlg::kChange);
        EXPECT_TRUE(d.isVisible());
        ClickButton(d, zt::ui::kIdCancel);
        EXPECT_FALSE(d.isVisible());
    });
    colors->trigger();
    EXPECT_TRUE(*ran);
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::ChooseColor).size(), 1u);
    EXPECT_EQ(Channel(0)->GetPrintColor(), before);

    // Neither a display nor a spectrum view: disabled, and the dialog lists nothing.
    class Other : public zt::ui::Printable {
    public:
        void onPrint(zt::gdi::Dc&, zt::ui::PrintInfo&) override {}
    } other;
    // Built directly, since this Printable has no view whose preview command could open it.
    // `other` is declared first and so outlives the window that refers to it.
    zt::ui::PreviewWindow plain(other, nullptr, std::make_unique<ZTPreviewView>(),
                                {{ztviewcmd::PrintColors, "Colors..."}});
    ASSERT_TRUE(plain.start());
    plain.updateCmdUI();
    ASSERT_NE(plain.action(ztviewcmd::PrintColors), nullptr);
    EXPECT_FALSE(plain.action(ztviewcmd::PrintColors)->isEnabled());
    // The dialog is only created, not run, which is enough to look at its list without a modal
    // loop.
    ZTPrintTraceDlg empty(&other);
    ASSERT_TRUE(empty.create()) << empty.createError();
    EXPECT_EQ(empty.GetList()->itemCount(), 0);
    plain.close();
}

TEST_F(PrintColors, TraceListDrawsMarkedRowGreyNameCentredAndColourLine)
{
    const zt::gdi::COLORREF colour = RGB(0, 128, 255);
    // Each row gets a print colour of its own, so that the line found in a row shows which channel
    // it was drawn for.
    Channel(0)->SetPrintColor(colour);
    Channel(1)->SetPrintColor(RGB(200, 0, 0));
    ZTTraceListCtrl list;
    list.SetSystem(system.get());
    list.insertColumn(0, zt::ui::ListColumn{"Trace", 72, Qt::AlignHCenter});
    list.insertColumn(1, zt::ui::ListColumn{"Color", 70, Qt::AlignHCenter});
    list.resize(180, 120);
    // Added out of order: sorted by name, the last added row selected.
    EXPECT_EQ(list.AddTrace("Ch 02", Channel(1)), 0);
    EXPECT_EQ(list.AddTrace("Ch 01", Channel(0)), 0);
    EXPECT_EQ(list.GetAddedCount(), 2);
    EXPECT_EQ(list.selectedRow(), 0);
    EXPECT_EQ(list.GetRowChannel(0), Channel(0));
    EXPECT_EQ(list.GetRowChannel(1), Channel(1));
    list.show();
    QApplication::processEvents();
    // In RGB32 every pixel reads back with full alpha, which makes it comparable with the qRgb()
    // values below.
    const QImage image = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QHeaderView* header = list.header();
    for (int row = 0; row < 2; ++row) {
        const QRect r = list.itemRect(row);
        // Row 0 is the selected one and has the grey fill; row 1 stays white.
        const QRgb fill = row == 0 ? qRgb(0xC0, 0xC0, 0xC0) : qRgb(255, 255, 255);
        const int nameLeft = header->sectionViewportPosition(0);
        const int lineLeft = header->sectionViewportPosition(1);
        const int middle = r.top() + r.height() / 2;
        // The fill at the row's corners and between name and line.
        EXPECT_EQ(image.pixel(nameLeft + 1, r.top() + 1), fill) << row;
        EXPECT_EQ(image.pixel(lineLeft + 60, r.top() + 1), fill) << row;
        // Dark text, centred in column 0: its ink lies about the column's centre.
        int first = -1, last = -1;
        // Columns are the outer loop, so `first` ends as the leftmost inked x and `last` as the
        // rightmost. Ink from offset 20 to 51 would give a centre of 35.5, within 3 of the
        // expected 36, half of the 72 pixel column.
        for (int x = nameLeft; x < nameLeft + 72; ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (IsBlackInk(image.pixel(x, y))) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        ASSERT_GE(first, 0) << row;
        EXPECT_NEAR((first + last) / 2.0, nameLeft + 36, 3) << row;
        // A two-pixel line of the print colour across column 1 at the row's middle.
        const QRgb ink = ToQRgb(list.GetRowChannel(row)->GetPrintColor());
        // Counts the line's pixels down one x, the middle of the 70 pixel wide column.
        int thick = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            thick += image.pixel(lineLeft + 35, y) == ink;
        EXPECT_EQ(thick, 2) << row;
        EXPECT_TRUE(image.pixel(lineLeft + 35, middle) == ink || image.pixel(lineLeft + 35, middle - 1) == ink) << row;
        // Takes the middle pixel if it has the ink, otherwise the one above it, which then must
        // have it. This accepts either rounding of the two-pixel line and shows that it reaches to
        // within 5 pixels of the column's left edge.
        EXPECT_EQ(image.pixel(lineLeft + 5, middle - (image.pixel(lineLeft + 5, middle) == ink ? 0 : 1)), ink) << row;
    }
    // No such row: no channel.
    EXPECT_EQ(list.GetRowChannel(5), nullptr);
}

} // namespace
