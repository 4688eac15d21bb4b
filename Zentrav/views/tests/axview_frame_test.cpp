// The spectrum view's child frame: its title, close guard, status bar command and the status bar's
// read-outs and panes as they appear on screen.
#include "axview_fixture.h"
#include "redraw_holder.h"
#include "model/engunits.h"
#include "uicore/command.h"
#include "win/sync.h"
#include "views/ZTChildFrm.h"
#include "views/ZTView.h"
#include "win/wait.h"

#include <QImage>
#include <QMdiArea>
#include <QMenuBar>
#include <QPixmap>

#include <atomic>

namespace {
using namespace axtest;

// Checks a spectrum view's child frame through what a user would see: titles, closing, command
// checks, status bar texts and grabbed pixels. Each test but the pane layout one opens its views
// with NewView; most then act on the frame, reached through FrameOf, or on the view's status bar.
// Where a change only takes effect through queued work, the test runs the event loop before it
// looks. The bar failure hook, the title counter and the Qt message handler outlive a single view,
// so tests restore them or compare with a count taken beforehand.
class AxFrameTest : public AxFixture {
protected:
    // Null when the view's frame is of another class; the tests use the result unchecked.
    ZTAxChildFrm* FrameOf(ZTAxView* view) { return dynamic_cast<ZTAxChildFrm*>(view->frame()); }
};

bool HasPixel(const QImage& image, const QRect& area, zt::gdi::COLORREF colour)
{
    // A COLORREF keeps red in its lowest byte and QRgb keeps it in the third, so the bytes are
    // swapped: 0x0000FF becomes qRgb(255, 0, 0). The comparison below masks out alpha.
    const QRgb want = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    // Clipping keeps pixel() inside the image. An area wholly outside leaves an empty rectangle,
    // the loops do not run and the answer is false.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF))
                return true;
    return false;
}

TEST_F(AxFrameTest, TitlesFollowTheWindowNumberAndTheViewTakesThem)
{
    ZTAxView* a = NewView();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(FrameOf(a)->frameTitle(), "NoCard:FFT1");
    EXPECT_EQ(a->GetName(), "NoCard:FFT1");
    EXPECT_EQ(a->GetViewName(), "FFT1");
    ZTAxView* b = NewView();
    ZTAxView* c = NewView();
    processAll();
    EXPECT_EQ(FrameOf(c)->frameTitle(), "NoCard:FFT3");
    EXPECT_EQ(c->GetViewName(), "FFT3");
    // The baseline is read after the three views have settled, so the title updates of their
    // opening do not count.
    const int titles = ZTAxDefaultBars().GetCounts().titleUpdates;

    FrameOf(b)->close();
    processAll();
    ASSERT_FALSE(IsOpen(b));
    // With the second of three windows closed, the third moves from FFT3 to FFT2, and the view's
    // two names must follow the frame's title.
    FrameOf(c)->onUpdateFrameTitle(true);
    EXPECT_EQ(FrameOf(c)->frameTitle(), "NoCard:FFT2");
    EXPECT_EQ(c->GetName(), "NoCard:FFT2");
    EXPECT_EQ(c->GetViewName(), "FFT2");
    EXPECT_EQ(ZTAxDefaultBars().GetCounts().titleUpdates, titles + 1) << "once per change";
    // The title is already right, so this call must not report another update.
    FrameOf(c)->onUpdateFrameTitle(true);
    EXPECT_EQ(ZTAxDefaultBars().GetCounts().titleUpdates, titles + 1);
}

TEST_F(AxFrameTest, AFailingStatusBarFailsTheFrame)
{
    ZTAxChildFrm::SetBarFailureHook([] { return true; });
    // An EXPECT and not an ASSERT: the test must go on to clear the hook, which would otherwise
    // make later frames fail too.
    EXPECT_EQ(NewView(), nullptr);
    ZTAxChildFrm::SetBarFailureHook(nullptr);
    EXPECT_TRUE(system->views().empty());
    ZTAxView* view = NewView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(FrameOf(view)->bottomBar(), FrameOf(view)->GetStatusBar());
}

TEST_F(AxFrameTest, StatusBarCommandHidesAndShowsTheBarWithItsCheck)
{
    ZTAxView* view = NewView();
    ZTAxChildFrm* f = FrameOf(view);
    zt::ui::StaticRouter router({view, f, main.get()});
    // The bar starts visible, so the first run hides it (check 0) and the second shows it again
    // (check 1).
    for (bool expected : {false, true}) {
        EXPECT_TRUE(router.execute(ztviewcmd::StatusBar));
        EXPECT_EQ(f->GetStatusBar()->isVisible(), expected);
        zt::ui::CmdUI ui(ztviewcmd::StatusBar);
        EXPECT_TRUE(router.updateCommand(ui));
        ASSERT_TRUE(ui.check().has_value());
        EXPECT_EQ(*ui.check(), expected ? 1 : 0);
    }
}

TEST_F(AxFrameTest, ABusyRedrawMutexQueuesOneRetryThatClosesAfterRelease)
{
    ZTAxView* a = NewView();
    NewView();
    ZTAxChildFrm* f = FrameOf(a);
    RedrawHolder holder(system->GetRedrawMutex());
    ASSERT_TRUE(holder.Acquired());
    // Other messages may already be queued, so only the growth is compared.
    const size_t pending = zt::ui::MessageLoop::instance().pendingCount();
    f->close();
    // The second close finds a retry already queued and must not add another: the count grows by
    // one, not two.
    f->close();
    EXPECT_EQ(zt::ui::MessageLoop::instance().pendingCount(), pending + 1);
    EXPECT_TRUE(IsOpen(a));
    // The queued retry can only close the frame once the mutex is free, so the release comes
    // before the pumping.
    holder.Release();
    EXPECT_TRUE(pumpUntil([&] { return !IsOpen(a); }));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(AxFrameTest, CursorReadoutsFormatWithTheSpectrumDigits)
{
    ZTAxView* view = NewView();
    CAxStatusBar* bar = view->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    bar->SetCursorReadout(0, 0x0000FF, 1000, -20.5);
    EXPECT_EQ(bar->GetDifferenceText(), "") << "one cursor shown";
    bar->SetCursorReadout(1, 0xFF0000, 3000, -30.5);
    EXPECT_EQ(bar->GetCursorText(0), "1.00 kHz,-20.5 dB");
    EXPECT_EQ(bar->GetCursorText(1), "3.00 kHz,-30.5 dB");
    // Second cursor less first: 3000 - 1000 gives 2.00 kHz and -30.5 - (-20.5) gives -10.0 dB.
    EXPECT_EQ(bar->GetDifferenceText(), "2.00 kHz,-10.0 dB");
    // Only indexes 0 and 1 exist; index 2 must leave both read-outs untouched.
    bar->SetCursorReadout(2, 0x00FF00, 5, 5);
    EXPECT_EQ(bar->GetCursorText(0), "1.00 kHz,-20.5 dB") << "no cursor 3";
    EXPECT_EQ(bar->GetCursorColor(0), 0x0000FFu);
    EXPECT_EQ(bar->GetCursorColor(1), 0xFF0000u);
}

TEST_F(AxFrameTest, PaneLayoutTakesNoRoomForPanesNotDrawn)
{
    // Fixed character widths make the boxes independent of the installed fonts: 10 for bold, 7 for
    // plain.
    const auto measure = [](const std::string& text, bool bold) { return static_cast<int>(text.size()) * (bold ? 10 : 7); };
    const std::vector<CAxStatusBar::PaneSpec> panes{{"abc", 0, true}, {"de", 0, true}, {"fghi", 0, false}};
    const std::vector<CAxStatusBar::PaneBox> boxes = CAxStatusBar::LayoutPanes(panes, 20, measure);
    ASSERT_EQ(boxes.size(), 3u);
    // A box is its text plus 2, with 5 before each: "abc" is 30 wide and spans 5 to 37, "de" 42 to
    // 64, and plain "fghi" (28) 69 to 99. A bar height of 20 less 2 at top and bottom gives 2 to
    // 18.
    EXPECT_EQ(boxes[0], (CAxStatusBar::PaneBox{5, 2, 37, 18}));
    EXPECT_EQ(boxes[1], (CAxStatusBar::PaneBox{42, 2, 64, 18}));
    EXPECT_EQ(boxes[2], (CAxStatusBar::PaneBox{69, 2, 99, 18}));
    EXPECT_EQ(CAxStatusBar::LabelText("1\xB5s \xB1"), "1<s >");
}

TEST_F(AxFrameTest, GrabShowsThePanesInTheirColours)
{
    ZTAxView* view = NewView();
    CAxStatusBar* bar = view->GetStatusBar();
    const std::uint32_t background = 0x303030;
    // 0x303030 inverts to 0xCFCFCF, the ink of the panes that carry no cursor colour.
    const std::uint32_t inverse = ~background & 0xFFFFFF;
    bar->SetBackgroundColor(background);
    bar->UpdateSpanCenter();
    bar->SetCursorReadout(0, 0x0000FF, 1000, -20.5);
    bar->SetCursorReadout(1, 0xFF0000, 3000, -30.5);
    processAll();

    struct Case {
        const char* name;
        std::vector<std::uint32_t> inks;
    } cases[] = {
        {"both cursors", {inverse, inverse, 0x0000FF, 0xFF0000, inverse}},
        {"cursor 2 hidden", {inverse, inverse, 0x0000FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three inks mark the second case. Hiding cursor 2 removes its pane and the difference
        // pane, five panes becoming three. The bar keeps its state between cases, so their order
        // matters.
        if (c.inks.size() == 3)
            bar->SetCursorReadout(1, CAxStatusBar::kHiddenCursor, 3000, -30.5);
        const std::vector<CAxStatusBar::PaneBox> boxes = bar->CurrentLayout();
        ASSERT_EQ(boxes.size(), c.inks.size());
        const QImage image = bar->grab().toImage();
        for (size_t i = 0; i < boxes.size(); ++i) {
            const CAxStatusBar::PaneBox& b = boxes[i];
            // One pixel is taken off each side, so a pane's edge cannot pass for its background or
            // ink.
            const QRect inner(b.left + 1, b.top + 1, b.right - b.left - 2, b.bottom - b.top - 2);
            ASSERT_GT(inner.width(), 10);
            EXPECT_TRUE(HasPixel(image, QRect(inner.left() + 1, inner.top() + 1, 1, 1), background)) << i;
            EXPECT_TRUE(HasPixel(image, inner, c.inks[i])) << i;
        }
        // Right of the last pane lies the bar's own face.
        const int after = boxes.back().right + 3;
        EXPECT_FALSE(HasPixel(image, QRect(after, 4, 3, 3), background));
    }
}

TEST_F(AxFrameTest, CursorReadoutsFromTheControlsPaintGiveNoRecursiveRepaint)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_TRUE(Compute(view, t));
    // The message handler is a plain function pointer, so its lambda cannot capture; a static list
    // is reachable without that. It is cleared because it outlives a single run of the test.
    static std::vector<std::string> warnings;
    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        warnings.push_back(text.toStdString());
    });
    view->runCommand(ztaxcmd::Cursor1);
    view->runCommand(ztaxcmd::Cursor2);
    CAxStatusBar* bar = view->GetStatusBar();
    const int paints = bar->GetPaintCount();
    QWidget* control = view->GetControlItem()->GetInPlaceWindow();
    ASSERT_NE(control, nullptr);
    for (int i = 0; i < 5; ++i)
        control->repaint();
    processAll();
    qInstallMessageHandler(previous);
    // A value below kFirstNonColour is a real colour, which shows that the cursor has a read-out.
    EXPECT_LT(bar->GetCursorColor(0), CAxStatusBar::kFirstNonColour);
    EXPECT_LT(bar->GetCursorColor(1), CAxStatusBar::kFirstNonColour);
    EXPECT_NE(bar->GetDifferenceText(), "");
    // The bar must really have painted, or the missing warnings would prove nothing.
    EXPECT_GT(bar->GetPaintCount(), paints);
    for (const std::string& text : warnings)
        EXPECT_EQ(text.find("Recursive repaint"), std::string::npos) << text;
}

TEST_F(AxFrameTest, AMaximisedFrameLeavesItsLogoToTheMainFramesCaption)
{
    // The menu bar needs an entry, because the logo's place is measured against its first action.
    main->menuBar()->addMenu(QStringLiteral("&File"));
    ZTAxView* a = NewView();
    ZTAxView* b = NewView();
    ZTAxChildFrm* fa = FrameOf(a);
    const auto logo = [&] {
        QWidget* w = main->captionCornerWidget();
        // A corner widget with another object name counts as no logo.
        return w && w->objectName() == QLatin1String(ZTChildFrm::kMainCaptionLogoName) ? w : nullptr;
    };
    EXPECT_EQ(logo(), nullptr) << "normal frames carry their own";

    fa->showMaximized();
    processAll();
    QWidget* carried = logo();
    ASSERT_NE(carried, nullptr);
    EXPECT_TRUE(carried->isVisible());
    QMenuBar* bar = main->menuBar();
    EXPECT_EQ(carried->parentWidget(), bar);
    const QRect box = carried->geometry();
    EXPECT_EQ(box.size(), ZTChildFrm::CaptionLogoMask().size());
    EXPECT_GE(box.left(), bar->actionGeometry(bar->actions().front()).right()) << "the menus stay uncovered";
    EXPECT_LE(box.right(), bar->width());
    // The maximised child's buttons keep their corner, right of the logo.
    if (QWidget* corner = bar->cornerWidget(Qt::TopRightCorner); corner && corner->isVisible()) {
        EXPECT_LE(box.right(), corner->x());
    }
    // On screen: the logo's blue bar with the logo in it.
    const QImage image = main->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The logo's geometry is relative to the menu bar, while the image shows the whole main frame,
    // so its origin is mapped first.
    const QRect onMain(carried->mapTo(main.get(), QPoint(0, 0)), box.size());
    EXPECT_TRUE(HasPixel(image, onMain, zt::gdi::RGB(0, 0, 0x46)));
    EXPECT_TRUE(HasPixel(image, onMain, zt::gdi::RGB(0, 255, 0)));

    // Another frame maximised in its place keeps the logo there; none maximised takes it away.
    FrameOf(b)->showMaximized();
    processAll();
    EXPECT_NE(logo(), nullptr);
    FrameOf(b)->showNormal();
    fa->showNormal();
    processAll();
    EXPECT_EQ(logo(), nullptr);

    // A minimised frame draws none anywhere; closing a maximised one takes the main frame's away.
    fa->showMinimized();
    processAll();
    EXPECT_EQ(logo(), nullptr);
    fa->showNormal();
    FrameOf(b)->showMaximized();
    processAll();
    ASSERT_NE(logo(), nullptr);
    FrameOf(b)->close();
    processAll();
    ASSERT_FALSE(IsOpen(b));
    // Closing the maximised frame may leave the other one maximised, and then the logo rightly
    // stays; only otherwise must it be gone.
    if (!fa->isMaximized()) {
        EXPECT_EQ(logo(), nullptr);
    }
}

} // namespace
