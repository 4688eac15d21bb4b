// The display's child frame and its status bar, through the real widgets on the simulated board:
// state pane colours and repaints, pane layout and cursor read-outs, titles, the close guard and
// the first activation.
#include "redraw_holder.h"
#include "view_fixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <atomic>
#include <thread>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTSystemServices.h"
#include "model/ZTTrigger.h"
#include "ui/menu.h"
#include "ui/application.h"
#include "ui/mainframe.h"
#include "uicore/recording_ui.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplayBarLeft.h"
#include "views/ZTDisplayDraw.h"
#include "views/ZTStatusBar.h"
#include "win/sync.h"
#include "win/wait.h"
#include "uitest/captions.h"

namespace {

// Red sits in the lowest byte and blue in the third: Rgb(192, 0, 0) is 0x0000C0 and Rgb(0, 0, 255)
// is 0xFF0000. Hex colours written out in these tests follow the same order.
constexpr zt::gdi::COLORREF Rgb(int r, int g, int b) { return static_cast<zt::gdi::COLORREF>(r | (g << 8) | (b << 16)); }

// A display the system takes for the decimated one.
class DecKindDisplay : public ZTDisplay {
public:
    ZTViewKind GetViewKind() const override { return ZTViewKind::DecDisplay; }
};

class FrameServices : public RecordingViewServices {
public:
    int GetNumberPrecision() const override { return 7; }
    ZTCursorDigits GetCursorDigits() const override { return {1, 2}; }
    bool SkipFirstActivation() const override { return skip; }
    // Read at each query, so a test can switch it on after its first frames are already open.
    bool skip = false;
};

class TitleRecorder : public ZTSystemServices {
public:
    // The pointers are kept for comparing addresses only; a recorded view may be long deleted when
    // the list is read.
    void UpdateDisplayTitle(zt::ui::View* view) override { titled.push_back(view); }
    std::vector<zt::ui::View*> titled;
};

void Settle()
{
    // Handling a posted message can raise Qt events and the other way round, so both queues are
    // emptied in turns. Five rounds let such chains run out, and the fixed number keeps a message
    // that posts itself again from hanging the test.
    for (int i = 0; i < 5; ++i) {
        zt::ui::MessageLoop::instance().processPending();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// One pixel format for all comparisons, whatever format the grab itself comes in.
QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

bool HasPixel(const QImage& image, const QRect& area, zt::gdi::COLORREF c)
{
    // The bottom and right of a QRect are its last row and column, hence the <= in both loops.
    // QRect(0, 5, 80, 12) is searched from row 5 to row 16, and an empty rectangle finds nothing.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (PixelIs(image, x, y, c))
                return true;
    return false;
}

} // namespace

class ChildFrameTest : public SystemFixture {
protected:
    void SetUp() override
    {
        SystemFixture::SetUp();
        ZTSetViewServices(&frameServices);
        ZTSetSystemServices(&titles);
        // The application is made before the main frame it is given, and TearDown destroys the two
        // in the opposite order.
        app = std::make_unique<zt::ui::Application>();
        main = std::make_unique<zt::ui::MainFrame>();
        app->setMainFrame(main.get());
        zt::ui::setMainWindowHandle(main->handle());
        main->resize(900, 700);
        main->show();
    }

    void TearDown() override
    {
        // The frames are deleted outright because close() would run the close guard, which refuses
        // the last display. findChildren returns its own list, so deleting while walking through
        // it is sound, and a frame on the heap is assumed for whatever it finds.
        for (ZTChildFrm* f : main->findChildren<ZTChildFrm*>())
            delete f;
        // Messages still queued by the deleted frames are worked off while the main frame and the
        // application exist.
        Settle();
        main.reset();
        app.reset();
        // The recorder is a member of this fixture, so the global pointer must be dropped before
        // the fixture goes.
        ZTSetSystemServices(nullptr);
        // The hook is static and would make bars fail in later tests; the test that sets it relies
        // on this reset.
        ZTChildFrm::SetBarFailureHook(nullptr);
        SystemFixture::TearDown();
    }

    // A frame as the display template makes it: bars, view, document, first update.
    ZTChildFrm* OpenFrame(ZTViewKind kind = ZTViewKind::Display, ZTSystem* doc = nullptr)
    {
        auto* child = new ZTChildFrm(main.get());
        // The bars come first, before there is any view, so a failure here leaves the document's
        // list of views as it was. The caller gets null and the frame removes itself.
        if (!child->CreateBars(kind)) {
            child->destroyFrame();
            return nullptr;
        }
        // The view has to match the kind the bars were made for, so both are chosen from the same
        // argument.
        ZTDisplay* d = kind == ZTViewKind::DecDisplay ? new DecKindDisplay : new ZTDisplay;
        child->attachView(d);
        (doc ? doc : system.get())->addView(d);
        d->OnCreate();
        // The view is attached to the frame, known to its document and created by now; the first
        // update comes last because it works on all three.
        child->initialUpdateFrame(doc ? doc : system.get(), true);
        Settle();
        return child;
    }

    static std::string Title(ZTChildFrm* f) { return f->windowTitle().toStdString(); }

    FrameServices frameServices;
    TitleRecorder titles;
    std::unique_ptr<zt::ui::Application> app;
    std::unique_ptr<zt::ui::MainFrame> main;
};

// ---- status bar ----

TEST(StatusBarState, WordGivesTextFillAndInk)
{
    // The cases show which bits win. 0x100000 gives "Transferring" even together with the top bit,
    // as in 0x80100020. The top bit gives "Stop" only when 0x20 is set too: 0x80000000 alone is
    // still "Arming", just like 0. The bits 0x08, 0x02 and 0x10 change the colours and leave the
    // text at "Ready".
    struct Case {
        uint32_t word;
        const char* text;
        zt::gdi::COLORREF fill;
        zt::gdi::COLORREF ink;
    };
    const zt::gdi::COLORREF green = Rgb(0, 255, 0), black = 0, white = Rgb(255, 255, 255);
    const Case cases[] = {
        {0x25, "Triggered", green, black},
        {0x21, "Waiting", green, black},
        {0x20, "Ready", green, black},
        {0x28, "Ready", Rgb(0, 0, 255), white},
        {0x22, "Ready", Rgb(192, 0, 0), black},
        {0x30, "Ready", Rgb(255, 255, 0), black},
        {0x100020, "Transferring", green, black},
        {0x80000020, "Stop", green, black},
        {0x80100020, "Transferring", green, black},
        {0, "Arming", green, black},
        {0x80000000, "Arming", green, black},
    };
    for (const Case& c : cases) {
        // The words are written unsigned because several use the top bit; the cast keeps the bit
        // pattern.
        const ZTStatusBar::StateLook look = ZTStatusBar::LookOf(static_cast<int32_t>(c.word));
        EXPECT_EQ(look.text, c.text) << std::hex << c.word;
        EXPECT_EQ(look.fill, c.fill) << std::hex << c.word;
        EXPECT_EQ(look.ink, c.ink) << std::hex << c.word;
    }
}

TEST_F(ChildFrameTest, StatusWordCarriesTheStopBitWhileNotContinuous)
{
    ZTChildFrm* f = OpenFrame();
    ASSERT_NE(f, nullptr);
    IDirectZentravControl* control = system->GetCard()->GetControl();
    ASSERT_NE(control, nullptr);
    control->SetContinuous(true);
    const int32_t running = ZTStatusBar::StatusWordOf(f->GetActiveDisplay());
    EXPECT_EQ(static_cast<uint32_t>(running) & ztstatus::kStopped, 0u);
    // While continuous the word is the system's own status, with nothing added.
    EXPECT_EQ(running, system->GetAcquisitionStatus());
    control->SetContinuous(false);
    // Compared as unsigned words, since the added bit may make the signed value negative.
    EXPECT_EQ(static_cast<uint32_t>(ZTStatusBar::StatusWordOf(f->GetActiveDisplay())),
              static_cast<uint32_t>(system->GetAcquisitionStatus()) | ztstatus::kStopped);
    // A frame without a display must be harmless to ask: it gives 0, not a crash on the null
    // pointer.
    EXPECT_EQ(ZTStatusBar::StatusWordOf(nullptr), 0);
}

TEST_F(ChildFrameTest, StatePaneShowsTheStateAndRepaintsOnlyOnChange)
{
    ZTChildFrm* f = OpenFrame();
    ASSERT_NE(f, nullptr);
    ZTStatusBar* bar = f->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(f->bottomBar(), bar);
    EXPECT_TRUE(bar->isVisible());
    bar->SetAcquisitionState(0x21); // continuous and waiting
    Settle();
    const QImage image = Grab(bar);
    const zt::gdi::RECT pane = bar->GetStatePane();
    EXPECT_EQ(pane.left, 3);
    EXPECT_EQ(pane.right, 78);
    // A point close to the corner shows the fill, clear of the text in the middle.
    EXPECT_TRUE(PixelIs(image, pane.left + 4, pane.top + 3, Rgb(0, 255, 0)));
    // Two pixels less on each side keep the pane's own edge out of the search, so that black found
    // here can only be text.
    const QRect inside(pane.left + 2, pane.top + 2, pane.Width() - 4, pane.Height() - 4);
    EXPECT_TRUE(HasPixel(image, inside, 0)) << "no black text in the state pane";

    // Both counters are read after the grab, because grabbing renders the widget and could count
    // as a painting. For the same reason the next grab comes after the last comparison of the
    // counters.
    const int requests = bar->GetStateRepaintRequests();
    const int paints = bar->GetStatePanePaints();
    bar->SetAcquisitionState(0x21);
    Settle();
    EXPECT_EQ(bar->GetStateRepaintRequests(), requests);
    EXPECT_EQ(bar->GetStatePanePaints(), paints);
    // 0x22 differs from 0x21 in its low bits and changes the fill from green to dark red, so one
    // request and one painting must follow.
    bar->SetAcquisitionState(0x22);
    Settle();
    EXPECT_EQ(bar->GetStateRepaintRequests(), requests + 1);
    EXPECT_EQ(bar->GetStatePanePaints(), paints + 1);
    EXPECT_TRUE(PixelIs(Grab(bar), pane.left + 4, pane.top + 3, Rgb(192, 0, 0)));
}

TEST_F(ChildFrameTest, IdlePassFeedsTheBoardsStateAndABoardlessPaneShowsOnlyItsEdge)
{
    ZTChildFrm* f = OpenFrame();
    ZTStatusBar* bar = f->GetStatusBar();
    // Nothing here sets the state by hand; the update pass alone has to carry the board's word
    // into the bar.
    main->updateCmdUI();
    EXPECT_EQ(bar->GetShownState(), ZTStatusBar::StatusWordOf(f->GetActiveDisplay()));

    // A system without board: no green "Arming", only the pane's edge on the bar's face.
    ZTSystem boardless;
    // This system lives on the stack, so it must not delete itself when its views go.
    boardless.setAutoDelete(false);
    ZTChildFrm* g = OpenFrame(ZTViewKind::Display, &boardless);
    ZTStatusBar* lone = g->GetStatusBar();
    main->updateCmdUI();
    Settle();
    // The word 0 would look like a green "Arming" if it were drawn by its look alone, so the pane
    // has to tell a missing board from a board that reports 0.
    EXPECT_EQ(lone->GetShownState(), 0);
    const QImage image = Grab(lone);
    const zt::gdi::RECT pane = lone->GetStatePane();
    const QRect inside(pane.left + 2, pane.top + 2, pane.Width() - 4, pane.Height() - 4);
    EXPECT_FALSE(HasPixel(image, inside, Rgb(0, 255, 0)));
    EXPECT_TRUE(PixelIs(image, pane.left + 10, pane.top + 5, zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE)));
    EXPECT_EQ(Title(g), "NoCard:YT1");
    // The frame must go before the system it shows, which ends with this test; the clean-up in
    // TearDown would come too late.
    delete g;
    Settle();
}

TEST_F(ChildFrameTest, DraggingACursorOnTheDisplayRedrawsItsPane)
{
    ZTChildFrm* f = OpenFrame();
    ZTStatusBar* bar = f->GetStatusBar();
    ZTDisplay* d = f->GetActiveDisplay();
    ZTGraphicCursor* c1 = d->GetGraphicCursor(0);
    // Cursor 1 without a trace shows a time and no value, and cursor 2 is hidden below, so the
    // press can only take hold of cursor 1.
    c1->SetTrace(nullptr);
    d->SetCursorTime(0, 0.0);
    d->GetGraphicCursor(1)->SetShown(false);
    bar->DrawCursorPanes(nullptr);
    Settle();
    const std::string before = bar->GetCursorText(0);
    ASSERT_FALSE(before.empty());

    const int w = d->GetPlotWidthPx();
    // The press has to land on the cursor itself, so its column is worked out from the same time
    // window the display draws with.
    const int x = ztdraw::TimeToColumn(0.0, d->GetLeftTime(), d->GetVisibleSpan(), w);
    const QPoint from(x, 10), to(x + w / 4, 10);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), d->viewport()->mapToGlobal(QPointF(from)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d->viewport(), &press);
    // During a drag Qt reports a move with no button of its own but with the left one held; the
    // release further down names the button and holds none. The display sees the same sequence as
    // from a real mouse.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), d->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d->viewport(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), d->viewport()->mapToGlobal(QPointF(to)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(d->viewport(), &release);
    Settle();
    // A column c stands for the left time plus c * span / width. If the plot were 400 wide and the
    // cursor at 200, the drag would end at 300, three quarters of the way through the span. The
    // tolerance is a millionth of the span.
    EXPECT_NEAR(c1->GetTime(), d->GetLeftTime() + (x + w / 4) * d->GetVisibleSpan() / w, d->GetVisibleSpan() * 1e-6);
    std::string position;
    c1->GetPositionText(&position);
    EXPECT_NE(bar->GetCursorText(0), before);
    // rfind with start 0 can match only at the beginning, so this asks whether the pane's text
    // starts with the cursor's position.
    EXPECT_EQ(bar->GetCursorText(0).rfind(position, 0), 0u) << bar->GetCursorText(0);
}

TEST_F(ChildFrameTest, ScrollingTheDisplayRedrawsItsPositionPane)
{
    ZTChildFrm* f = OpenFrame();
    ZTStatusBar* bar = f->GetStatusBar();
    ZTDisplay* d = f->GetActiveDisplay();
    d->SetTimeBase(1e-6f);
    d->ApplyTimeBase();
    // The window starts away from both ends, so that the first steps to the right have room to
    // move.
    d->SetLeftEdge(-5e-6);
    Settle();
    const std::string label = zt::ui::loadString(kZTStrPosition);
    ASSERT_EQ(bar->GetPositionText(), label + d->GetCenterTimeText());
    // The rectangle is copied once and used to cut out both pictures of each step, so the pane
    // must keep its place while the steps run.
    const zt::gdi::RECT& r = bar->GetPositionPane();
    const QRect pane(r.left, r.top, r.Width(), r.Height());
    ASSERT_GT(pane.width(), 10);

    // The order matters, as each step has to move the window. "Line left" comes after "to the end"
    // because there it surely has room; a step against an end would leave the left edge where it
    // was and stop the test.
    struct Step {
        const char* name;
        int code;
    } steps[] = {
        {"line right", zt::ui::sb::LineRight}, {"page right", zt::ui::sb::PageRight},
        {"to the end", zt::ui::sb::Right},     {"line left", zt::ui::sb::LineLeft},
        {"to the start", zt::ui::sb::Left},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const double left = d->GetLeftTime();
        const std::string shown = bar->GetPositionText();
        const QImage before = Grab(bar).copy(pane);
        d->onScroll(Qt::Horizontal, s.code, 0);
        Settle();
        // Fatal: if the window did not move, the comparisons of text and picture below would mean
        // nothing.
        ASSERT_NE(d->GetLeftTime(), left);
        EXPECT_EQ(bar->GetPositionText(), label + d->GetCenterTimeText());
        EXPECT_NE(bar->GetPositionText(), shown);
        EXPECT_NE(Grab(bar).copy(pane), before) << "the pane was drawn again";
    }
}

TEST_F(ChildFrameTest, PanesLayOutAndCursorPanesGrowButNeverShrink)
{
    ZTChildFrm* f = OpenFrame();
    ZTStatusBar* bar = f->GetStatusBar();
    ZTDisplay* d = f->GetActiveDisplay();
    ZTGraphicCursor* c1 = d->GetGraphicCursor(0);
    ZTGraphicCursor* c2 = d->GetGraphicCursor(1);
    c1->SetTrace(nullptr);
    c1->SetTime(1e-3);
    c1->SetShown(true);
    c2->SetShown(false);
    bar->DrawCursorPanes(nullptr);
    Settle();
    // The template's places, a pane wider where its text needs it (the time base's may).
    EXPECT_EQ(bar->GetTimeBasePane().left, 84);
    // The gaps add up from the left. The state pane ends at 78, and 6 pixels on the time base
    // starts at 84. At its least width of 110 it ends at 194, the position pane runs from 200 to
    // 335, and cursor 1 starts at 341. A wider time base pushes the others along.
    EXPECT_GE(bar->GetTimeBasePane().Width(), 110);
    EXPECT_EQ(bar->GetPositionPane().left, bar->GetTimeBasePane().right + 6);
    EXPECT_EQ(bar->GetPositionPane().Width(), 135);
    EXPECT_EQ(bar->GetCursorPane(0).left, bar->GetPositionPane().right + 6);
    const int inside = bar->GetCursorPane(0).left + 1;
    EXPECT_EQ(bar->GetCursorText(0), "1.0 ms, --");
    // Without a trace the ink is the background with all its colour bits turned over: a ground of
    // 0x460000 would give 0xB9FFFF, which stays readable on it.
    EXPECT_EQ(bar->GetCursorInk(0), d->GetBackgroundColor() ^ 0xFFFFFF);
    // Cursor 2 hidden: neither its pane nor the difference.
    EXPECT_EQ(bar->GetCursorText(1), "");
    EXPECT_EQ(bar->GetCursorText(2), "");
    const int wide = bar->GetCursorPane(0).Width();
    EXPECT_GT(wide, 8);
    QImage image = Grab(bar);
    EXPECT_TRUE(PixelIs(image, inside, 6, d->GetBackgroundColor()));
    // The search starts one pixel inside the pane and stops short of its right edge, so the frame
    // around the text cannot pass for ink.
    EXPECT_TRUE(HasPixel(image, QRect(inside, 5, wide - 3, 12), d->GetBackgroundColor() ^ 0xFFFFFF));

    // With a trace the value follows, in the channel's colour.
    ZTTrace* t0 = d->FindTrace(Channel(0));
    ZTTrace* t1 = d->FindTrace(Channel(1));
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t1, nullptr);
    c1->SetTrace(t0);
    c2->SetTrace(t1);
    c2->SetTime(2e-3);
    c2->SetShown(true);
    bar->DrawCursorPanes(nullptr);
    Settle();
    std::string value;
    c1->GetValueText(&value);
    EXPECT_EQ(bar->GetCursorText(0), "1.0 ms," + value);
    EXPECT_EQ(bar->GetCursorInk(0), Channel(0)->GetColor());
    // Cursor panes stand 4 pixels apart, not 6 like the panes before them.
    EXPECT_EQ(bar->GetCursorPane(1).left, bar->GetCursorPane(0).right + 4);
    // The difference is 2 ms less 1 ms. Both channels still share a unit here, so a value follows
    // and not the dashes.
    EXPECT_EQ(bar->GetCursorText(2).substr(0, 7), "1.0 ms,");
    EXPECT_NE(bar->GetCursorText(2), "1.0 ms, --");
    EXPECT_EQ(bar->GetCursorPane(2).left, bar->GetCursorPane(1).right + 4);
    image = Grab(bar);
    EXPECT_TRUE(HasPixel(image, QRect(inside, 5, bar->GetCursorPane(0).Width() - 3, 12), Channel(0)->GetColor()));

    // Different units: the difference gives no value.
    Channel(1)->SetUnits("A");
    bar->DrawCursorPanes(nullptr);
    Settle();
    EXPECT_EQ(bar->GetCursorText(2), "1.0 ms, --");

    // A shorter text keeps the pane as wide as it was.
    const int before = bar->GetCursorPane(0).Width();
    c1->SetTrace(nullptr);
    bar->DrawCursorPanes(nullptr);
    Settle();
    EXPECT_EQ(bar->GetCursorText(0), "1.0 ms, --");
    EXPECT_EQ(bar->GetCursorPane(0).Width(), before);
}

TEST_F(ChildFrameTest, PanesShowTheirWholeTextsAndGiveWayToTheCursorPanes)
{
    ZTChildFrm* f = OpenFrame();
    ZTStatusBar* bar = f->GetStatusBar();
    ZTDisplay* d = f->GetActiveDisplay();
    ZTGraphicCursor* c1 = d->GetGraphicCursor(0);
    ZTGraphicCursor* c2 = d->GetGraphicCursor(1);
    c1->SetTrace(d->FindTrace(Channel(0)));
    c2->SetTrace(d->FindTrace(Channel(1)));
    c1->SetTime(-1.25e-5);
    c2->SetTime(1.25e-5);
    c1->SetShown(true);
    c2->SetShown(true);
    // A time base of three digits: its text is longer than the pane the template gives it.
    d->SetTimeBase(500e-9f);
    d->ApplyTimeBase();
    bar->DrawCursorPanes(nullptr);
    Settle();
    ASSERT_EQ(bar->GetTimeBaseText(), "Timebase: 500 ns");

    const zt::gdi::COLORREF ground = d->GetBackgroundColor();
    // One pixel less on each side, so that the border of the pane is not taken for text that
    // reaches the sides.
    auto inside = [](const zt::gdi::RECT& r) { return QRect(r.left + 1, r.top + 1, r.Width() - 2, r.Height() - 2); };
    // Which panes cut their texts: drawn to the edges of the pane, or past the bar's end.
    auto cut = [&](bool cursorsOnly) {
        const QImage image = Grab(bar);
        std::vector<std::string> out;
        const std::pair<const char*, zt::gdi::RECT> panes[] = {
            {"time base", bar->GetTimeBasePane()}, {"position", bar->GetPositionPane()},
            {"cursor 1", bar->GetCursorPane(0)},   {"cursor 2", bar->GetCursorPane(1)},
            {"difference", bar->GetCursorPane(2)}};
        for (const auto& [name, pane] : panes) {
            // In the narrow frame only the read-outs must stay whole; the other panes are then
            // expected to be cut and are passed over.
            if (cursorsOnly && std::string(name).rfind("cursor", 0) != 0 && std::string(name) != "difference")
                continue;
            // Two ways to lose text: the pane runs past the end of the bar, or its text touches
            // the sides of the pane.
            if (pane.right > bar->width() || zt::uitest::TextReachesTheSides(image, inside(pane), ToRgb(ground)))
                out.push_back(name);
        }
        return out;
    };
    EXPECT_TRUE(cut(false).empty()) << ::testing::PrintToString(cut(false));
    // Kept to show both that the pane gave up room and that it gets exactly this width back.
    const int timeBaseWidth = bar->GetTimeBasePane().Width();
    EXPECT_GT(timeBaseWidth, 110);

    // The frame made narrow, 200 pixels beside the read-outs: they stay whole, the panes before
    // them give up room.
    const int readouts = bar->GetCursorPane(2).right - bar->GetCursorPane(0).left;
    // The frame is wider than its bar by some border, which is added so that the bar ends up at
    // readouts + 200. With read-outs of 400, a frame of 900 and a bar of 890, the frame is set to
    // 610 and the bar becomes 600.
    f->resize(readouts + 200 + f->width() - bar->width(), f->height());
    Settle();
    // repaint() draws at once and does not queue, so the checks that follow see a bar drawn at its
    // new width.
    bar->repaint();
    EXPECT_TRUE(cut(true).empty()) << ::testing::PrintToString(cut(true));
    EXPECT_LT(bar->GetTimeBasePane().Width(), timeBaseWidth);
    EXPECT_GT(bar->GetStatePane().Width(), 8);
    // A pane that gave up room gives its whole text as its tool tip; a whole one gives none.
    auto tipAt = [&](const zt::gdi::RECT& pane) {
        const QPoint at((pane.left + pane.right) / 2, (pane.top + pane.bottom) / 2);
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(bar->GetCursorPane(0)), QString());
    EXPECT_EQ(tipAt(bar->GetTimeBasePane()), QStringLiteral(u"Timebase: 500 ns"));
    QToolTip::hideText();

    // Wide again: every pane as wide as its text.
    f->resize(900, f->height());
    Settle();
    bar->repaint();
    EXPECT_EQ(bar->GetTimeBasePane().Width(), timeBaseWidth);
    EXPECT_TRUE(cut(false).empty()) << ::testing::PrintToString(cut(false));
}

// ---- frame ----

TEST_F(ChildFrameTest, DisplayFramesGetBothBarsAndTheirCommandsToggleThem)
{
    ZTChildFrm* f = OpenFrame();
    ASSERT_NE(f->GetLeftBar(), nullptr);
    EXPECT_EQ(f->leftBar(), f->GetLeftBar());
    EXPECT_EQ(f->GetLeftBar()->width(), ZTDisplayBarLeft::kWidth);
    // Commands are offered to the display, then the frame, then the main frame, so the frame's
    // handlers are reached although the display comes first.
    zt::ui::StaticRouter router({f->GetActiveDisplay(), f, main.get()});
    struct Case {
        zt::ui::CommandId id;
        std::function<bool()> visible;
    };
    const Case cases[] = {
        {ztviewcmd::LeftBar, [f] { return f->isLeftBarVisible(); }},
        {ztviewcmd::StatusBar, [f] { return f->isBottomBarVisible(); }},
    };
    for (const Case& c : cases) {
        // The first run hides the bar and the second brings it back, which also proves that a new
        // frame starts with the bar visible.
        for (bool expected : {false, true}) {
            EXPECT_TRUE(router.execute(c.id));
            EXPECT_EQ(c.visible(), expected) << c.id.value;
            zt::ui::CmdUI ui(c.id);
            EXPECT_TRUE(router.updateCommand(ui));
            // Fatal, because the next check reads the optional and may do so only if it holds a
            // value.
            ASSERT_TRUE(ui.check().has_value());
            EXPECT_EQ(*ui.check(), expected ? 1 : 0) << c.id.value;
        }
    }
    // Another view kind gets no bars.
    ZTChildFrm other(main.get());
    EXPECT_TRUE(other.CreateBars(ZTViewKind::AxView));
    EXPECT_EQ(other.leftBar(), nullptr);
    EXPECT_EQ(other.bottomBar(), nullptr);
}

TEST_F(ChildFrameTest, FilesDroppedOnABarActivateTheFrameAndLoadNothing)
{
    zt::ui::RecordingUiServices ui;
    ZTChildFrm* first = OpenFrame();
    ZTChildFrm* second = OpenFrame();
    ASSERT_EQ(main->activeChild(), second);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/dropped.sig")});
    for (QWidget* bar : {static_cast<QWidget*>(first->GetLeftBar()), static_cast<QWidget*>(first->GetStatusBar())}) {
        // Made active again for each bar; otherwise the drop on the second bar would find the
        // first frame already in front and prove nothing.
        second->activateFrame();
        // A drop is preceded by an accepted enter, so the bar has to take the enter event before
        // it can be given the files.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &drop);
        Settle();
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(main->activeChild(), first);
    }
    EXPECT_TRUE(ui.callsOf(zt::ui::RecordedCall::Kind::OpenDocument).empty());
}

TEST_F(ChildFrameTest, AFailingBarFailsTheFrame)
{
    // Failing bar 1 as well covers the frame that already owns one bar and has to clean it up.
    for (int which : {0, 1}) {
        ZTChildFrm::SetBarFailureHook([which](int bar) { return bar == which; });
        const size_t views = system->views().size();
        EXPECT_EQ(OpenFrame(), nullptr) << which;
        Settle();
        // The frame is destroyed through a deferred deletion, which processEvents outside a
        // running event loop does not deliver. Without this call the failed frame would still be
        // among the children.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(system->views().size(), views);
        EXPECT_TRUE(main->findChildren<ZTChildFrm*>().isEmpty()) << which;
    }
}

TEST_F(ChildFrameTest, TitlesFollowTheCardTheWindowNumberAndTheKind)
{
    std::string card;
    system->GetCardName(&card);
    ZTChildFrm* first = OpenFrame();
    EXPECT_EQ(Title(first), card + ":YT1");
    EXPECT_EQ(first->GetActiveDisplay()->GetTitle(), card + ":YT1");
    EXPECT_FALSE(titles.titled.empty());
    EXPECT_EQ(titles.titled.back(), first->GetActiveDisplay());

    const size_t before = titles.titled.size();
    ZTChildFrm* second = OpenFrame();
    EXPECT_EQ(Title(first), card + ":YT1");
    EXPECT_EQ(Title(second), card + ":YT2");
    // Opening a second frame must announce titles again, as the numbering covers all displays of
    // the system.
    EXPECT_GT(titles.titled.size(), before);

    first->close();
    Settle();
    // Numbers are not kept for life: once the first window is gone, the second moves up from YT2
    // to YT1.
    EXPECT_EQ(Title(second), card + ":YT1");

    // A position outside the number of windows, such as 3 or -1 with 2 windows, falls back to that
    // number and gives YT2. A view of another kind gets the bare name.
    EXPECT_EQ(ZTChildFrm::ComposeTitle("A", 3, 2, ZTViewKind::Display), "A:YT2");
    EXPECT_EQ(ZTChildFrm::ComposeTitle("A", -1, 2, ZTViewKind::Display), "A:YT2");
    EXPECT_EQ(ZTChildFrm::ComposeTitle("A", 0, 1, ZTViewKind::DecDisplay), "A:YT1:Deep");
    EXPECT_EQ(ZTChildFrm::ComposeTitle("NoCard", 0, 1, ZTViewKind::Display), "NoCard:YT1");
    EXPECT_EQ(ZTChildFrm::ComposeTitle("A", 2, 2, ZTViewKind::Other), "A");
}

TEST_F(ChildFrameTest, DecimatedFrameIsNamedDeep)
{
    std::string card;
    system->GetCardName(&card);
    ZTChildFrm* deep = OpenFrame(ZTViewKind::DecDisplay);
    EXPECT_EQ(Title(deep), card + ":YT1:Deep");
}

TEST_F(ChildFrameTest, CaptionLogoSitsBesideTheTitleOnlyWhenTheTitleFits)
{
    ZTChildFrm* f = OpenFrame();
    ASSERT_NE(f, nullptr);
    // The first frame of a system opens maximised, so it is restored before its size and caption
    // can be tested.
    f->showNormal();
    // The logo's body (the display blue) and its initials (green) within the caption strip, right
    // of the title: the left bar, in the same blue, starts below it.
    auto logo = [&] {
        Settle();
        const QImage image = Grab(f);
        // The caption ends where the frame's contents begin.
        const QRect strip(0, 0, image.width(), f->widget()->mapTo(f, QPoint(0, 0)).y());
        int body = 0, ink = 0;
        for (int y = strip.top(); y < strip.bottom(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Each comparison adds 0 or 1. The constants have blue in the high byte: 0x460000
                // is a dark blue and 0x00FF00 is pure green.
                body += PixelIs(image, x, y, 0x460000);
                ink += PixelIs(image, x, y, 0x00FF00);
            }
        return std::pair{body, ink};
    };
    f->resize(600, 300);
    const auto [body, ink] = logo();
    // 67 * 14 * 3 / 4 is 703, out of 938 pixels in the bar. The missing quarter leaves room for
    // pixels that are neither of the two colours.
    EXPECT_GT(body + ink, 67 * 14 * 3 / 4) << "the logo's bar, 67 by 14";
    EXPECT_GT(ink, 10) << "the logo's initials";
    // This leaves 60 pixels beside the width of the left bar, too few for the title and the logo
    // together.
    f->resize(ZTDisplayBarLeft::kWidth + 60, 300);
    EXPECT_EQ(logo().first, 0) << "a title that does not fit beside it hides the logo";
}

TEST_F(ChildFrameTest, FirstActivationMaximisesTheFirstFrameAndTilesForLaterOnes)
{
    int tiles = 0;
    main->on(ztviewcmd::TileVertically, [&] { ++tiles; });
    ZTChildFrm* first = OpenFrame();
    EXPECT_TRUE(first->isMaximized());
    EXPECT_EQ(tiles, 0);
    // Restored first, so that the second frame does not open next to a maximised one and its state
    // below is its own.
    first->showNormal();
    ZTChildFrm* second = OpenFrame();
    EXPECT_FALSE(second->isMaximized());
    EXPECT_EQ(tiles, 1);
    // Only the first activation of a frame tiles; coming to the front again must leave the count
    // alone.
    second->activateFrame();
    Settle();
    EXPECT_EQ(tiles, 1);

    frameServices.skip = true;
    // A system of its own makes this the first frame of its document, which would be maximised if
    // the services did not ask to skip it.
    ZTSystem other;
    other.setAutoDelete(false);
    ZTChildFrm* skipped = OpenFrame(ZTViewKind::Display, &other);
    EXPECT_FALSE(skipped->isMaximized());
    EXPECT_EQ(tiles, 1);
    // Deleted here because its system ends with the test, before TearDown runs.
    delete skipped;
    Settle();
}

class ChildFrameClose : public ChildFrameTest {
protected:
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& c : ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox))
            out.push_back(c.text);
        return out;
    }
    static bool Open(ZTChildFrm* f)
    {
        // A refused close must leave the frame with its display, so both the child widget and the
        // frame's active display are asked for.
        return !f->findChildren<ZTDisplay*>().isEmpty() && f->GetActiveDisplay() != nullptr;
    }
    void SetRestoring(bool on) { system->SetRestoring(on); }

    // As a member it exists before SetUp and until after TearDown, so message boxes are recorded
    // for the whole test. A real one would wait for a click and block it.
    zt::ui::RecordingUiServices ui;
};

TEST_F(ChildFrameClose, LastAndDecimatedDisplaysStay)
{
    const std::string last = "You can't close last display!";
    const std::string deep = "You can't close the decimated display!";
    ZTChildFrm* full = OpenFrame();
    full->close();
    Settle();
    EXPECT_EQ(Boxes(), std::vector<std::string>{last});
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).back().icon, zt::ui::BoxIcon::Warning);
    ASSERT_TRUE(Open(full));

    ZTChildFrm* dec = OpenFrame(ZTViewKind::DecDisplay);
    ui.clear();
    dec->close();
    Settle();
    EXPECT_EQ(Boxes(), std::vector<std::string>{deep});
    ASSERT_TRUE(Open(dec));

    // Beside the decimated display, the full one closes.
    ui.clear();
    // The guard counts displays, whatever their kind: the decimated one is still open, so the full
    // one is not the last and may go without a message.
    full->close();
    Settle();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(system->views().size(), 1u);

    // Restoring: silently kept; leaving Deep View: closed.
    SetRestoring(true);
    // The decimated display is now also the last one. While restoring it is still refused, but
    // with no box; with the leaving flag set further down it closes although both reasons to
    // refuse hold.
    dec->close();
    Settle();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(system->views().size(), 1u);
    SetRestoring(false);
    system->SetLeavingDeepView(true);
    dec->close();
    Settle();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(system->views().empty());
    system->SetLeavingDeepView(false);
}

TEST_F(ChildFrameClose, BusyMutexQueuesOneRetryThatClosesAfterRelease)
{
    ZTChildFrm* a = OpenFrame();
    // A second display, so that the guard does not refuse the first one as the last and only the
    // mutex stands in the way.
    OpenFrame();
    RedrawHolder holder(system->GetRedrawMutex());
    ASSERT_TRUE(holder.Acquired());
    // Other messages may already wait in the queue, so the test counts from here and not from
    // zero.
    const size_t pending = zt::ui::MessageLoop::instance().pendingCount();
    a->close();
    // The repeated request must join the waiting one. A second retry in the queue could run
    // against a frame that is already gone.
    a->close();
    EXPECT_TRUE(a->IsCloseConfirmed());
    // Checked before any messages are processed; a Settle() in between would take the retry out of
    // the queue.
    EXPECT_EQ(zt::ui::MessageLoop::instance().pendingCount(), pending + 1);
    EXPECT_EQ(system->views().size(), 2u);
    holder.Release();
    Settle();
    EXPECT_EQ(system->views().size(), 1u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ChildFrameClose, TwoDisplaysClosedInOneBusyPeriodLeaveOne)
{
    ZTChildFrm* a = OpenFrame();
    ZTChildFrm* b = OpenFrame();
    RedrawHolder holder(system->GetRedrawMutex());
    ASSERT_TRUE(holder.Acquired());
    a->close();
    b->close();
    // Both saw another display while the mutex was busy.
    EXPECT_TRUE(a->IsCloseConfirmed());
    EXPECT_TRUE(b->IsCloseConfirmed());
    // Each close passed the guard while two displays were open. The guard therefore has to be
    // asked again when a retry runs: the first retry closes its display, the second finds itself
    // the last, stays and shows the box.
    holder.Release();
    Settle();
    EXPECT_EQ(system->views().size(), 1u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"You can't close last display!"});
}

// ---- left bar ----

class RecordingTriggerPage : public IZTTriggerSourcePage {
public:
    // Only level and control updates are counted; the list of sources plays no part in these
    // tests.
    void UpdateSourceList() override {}
    void UpdateLevel() override { ++levels; }
    void UpdateControls() override { ++controls; }
    int levels = 0;
    int controls = 0;
};

class LeftBarTest : public ChildFrameTest {
protected:
    const char* BoardConfig() const override
    {
        return "[simulator]\npace = manual\n[system 1]\nchannels = 3\ntriggers = 2\n";
    }

    void SetUp() override
    {
        ChildFrameTest::SetUp();
        ZTCard* card = system->GetCard();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use engines
        // 0 and 1 without checking again.
        ASSERT_GE(card->GetTriggerCount(), 2);
        frame = OpenFrame();
        ASSERT_NE(frame, nullptr);
        display = frame->GetActiveDisplay();
        bar = frame->GetLeftBar();
        // Only Ch 01 shown: both engines on it, at 50 % rising and -20 % falling.
        for (int i = 1; i < kChannels; ++i)
            if (ZTTrace* t = display->FindTrace(Channel(i)))
                t->SetVisible(false);
        for (int i = 0; i < 2; ++i) {
            ZTTrigger* t = card->GetTrigger(i);
            ASSERT_TRUE(t->SetSource(ZTItemData::Channel(Channel(0))));
            t->SetLevel(i == 0 ? 50 : -20);
            t->SetSlope(i == 0 ? 1 : 0);
        }
        // The first frame is maximised when it opens, so it is restored before the fixed size is
        // set; the rows the tests work with depend on that size.
        frame->showNormal();
        frame->resize(500, 500);
        Settle();
    }

    // Gives Ch 01 a buffer of `records` records, captured inverted or not.
    void GiveRecords(uint32_t records, bool inverted)
    {
        auto& samples = storage[0];
        // All records lie one after another in a single block, so ten records take ten times
        // kSamples values. The block belongs to the fixture and stays valid while the channel uses
        // it.
        samples.assign(static_cast<size_t>(kSamples) * records, 1000);
        ZTBufferInfo info = SyntheticInfo(samples, kSamples, kTrigger, records, 1, kIntervalPs);
        info.invert = inverted ? 1 : 0;
        buffers[0] = board.Give(0, info);
        // The lock makes the channel look at the buffer just given, and it is released at once
        // with the same kind of lock, so that the drawing in Settle() can take it.
        ASSERT_TRUE(Channel(0)->LockAndGetInfo(ZTChannel::kLockShared));
        Channel(0)->UnlockBuffer(ZTChannel::kLockShared);
        Settle();
    }

    ZTDisplayBarLeft::Marker MarkerOf(int engine) const
    {
        ZTTrigger* t = system->GetCard()->GetTrigger(engine);
        for (const auto& m : bar->GetMarkers())
            if (m.trigger == t)
                return m;
        // Fails the test but lets it run on, since a function with a return value cannot use
        // ASSERT. The caller then gets an empty marker.
        ADD_FAILURE() << "no marker for engine " << engine;
        return {};
    }

    void Drag(int fromY, int toY)
    {
        // The move before the press lets the bar find the marker under the mouse. Column 70 lies
        // within the marker, and toY may lie far outside the bar.
        QTest::mouseMove(bar, QPoint(70, fromY));
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(70, fromY));
        QTest::mouseMove(bar, QPoint(70, toY));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(70, toY));
        Settle();
    }

    ZTChildFrm* frame = nullptr;
    ZTDisplay* display = nullptr;
    ZTDisplayBarLeft* bar = nullptr;
};

TEST_F(LeftBarTest, GrabShowsMarkersHoverFrameAndHeader)
{
    const zt::gdi::COLORREF color = Channel(0)->GetColor();
    const auto up = MarkerOf(0), down = MarkerOf(1);
    ASSERT_GT(up.y, 20);
    // Rows count downwards, so the higher level has the smaller y.
    ASSERT_LT(up.y, down.y) << "50 % lies above -20 %";
    QImage image = Grab(bar);
    EXPECT_TRUE(PixelIs(image, 2, 2, ZTDisplayBarLeft::kBrushColor));
    for (const auto& m : {up, down}) {
        EXPECT_TRUE(PixelIs(image, 72, m.y, color)) << m.y;
        EXPECT_TRUE(PixelIs(image, 77, m.y, color)) << m.y;
        EXPECT_TRUE(PixelIs(image, 66, m.y, color)) << m.y;
        EXPECT_TRUE(PixelIs(image, 72, m.y - 3, color)) << m.y;
    }
    // Rising: the low step on the left; falling: the mirror.
    EXPECT_TRUE(PixelIs(image, 57, up.y + 5, color));
    // Five rows above and below the centre at column 57 tell the two slopes apart: the rising step
    // is inked below on this side, the falling one above.
    EXPECT_FALSE(PixelIs(image, 57, up.y - 5, color));
    EXPECT_TRUE(PixelIs(image, 57, down.y - 5, color));
    EXPECT_FALSE(PixelIs(image, 57, down.y + 5, color));

    // Two rows off the centre still count as on the marker, so the mouse need not hit its exact
    // row.
    QTest::mouseMove(bar, QPoint(70, up.y + 2));
    Settle();
    EXPECT_EQ(bar->GetHoveredTrigger(), up.trigger);
    image = Grab(bar);
    EXPECT_FALSE(PixelIs(image, 55, up.y - 8, ZTDisplayBarLeft::kBrushColor));
    EXPECT_FALSE(PixelIs(image, 79, up.y + 11, ZTDisplayBarLeft::kBrushColor));
    // The same row but a column away from the marker: the hover has to depend on both coordinates.
    QTest::mouseMove(bar, QPoint(10, up.y + 2));
    Settle();
    EXPECT_EQ(bar->GetHoveredTrigger(), nullptr);

    // Header: the sample rate in row 5 on, the clock 17 rows lower.
    const zt::gdi::COLORREF ink = ~display->GetBackgroundColor() & 0xFFFFFF;
    // An interval of 0 means no rate to show. This empty header is the baseline that makes the ink
    // found further down count.
    bar->SetSampleInterval(0.0);
    bar->SetExtClock(false);
    bar->update();
    Settle();
    EXPECT_FALSE(HasPixel(Grab(bar), QRect(0, 0, 80, 40), ink));
    // The setters answer whether anything changed, so setting the same value again gives false and
    // the caller can spare a repaint.
    EXPECT_TRUE(bar->SetSampleInterval(10.0));
    EXPECT_FALSE(bar->SetSampleInterval(10.0));
    EXPECT_TRUE(bar->SetExtClock(true));
    EXPECT_FALSE(bar->SetExtClock(true));
    bar->update();
    Settle();
    image = Grab(bar);
    EXPECT_TRUE(HasPixel(image, QRect(0, 5, 80, 12), ink));
    EXPECT_TRUE(HasPixel(image, QRect(0, 22, 80, 12), ink));
    EXPECT_FALSE(HasPixel(image, QRect(0, 0, 80, 4), ink));
}

TEST_F(LeftBarTest, RecordLinesOnlyForMoreThanOneRecord)
{
    ZTTrace* trace = display->FindTrace(Channel(0));
    const zt::gdi::COLORREF color = Channel(0)->GetColor();
    const int u = bar->GetLabelUnit();
    auto rowsInked = [&] {
        bar->update();
        Settle();
        const QImage image = Grab(bar);
        // The display and the bar have different origins, so the row of the trace's zero goes
        // through global coordinates into the bar's own.
        const int y0 = bar->mapFromGlobal(display->viewport()->mapToGlobal(QPoint(0, trace->ValueToY(0.0)))).y();
        // Rows of the label are one and a half units apart. With a unit of 8 the step is 12, and
        // the strip searched below starts at y0 - 8 + 24 + 2, that is y0 + 18, and is 10 rows
        // high.
        const int step = 3 * u / 2;
        // The record count's row, clear of the name's.
        return HasPixel(image, QRect(0, y0 - u + 2 * step + 2, 56, step - 2), color);
    };
    GiveRecords(1, false);
    EXPECT_FALSE(rowsInked());
    GiveRecords(10, false);
    ASSERT_EQ(Channel(0)->GetTotalRecordCount(), 10);
    EXPECT_TRUE(rowsInked());
}

TEST_F(LeftBarTest, DragSetsTheLevelUnderTheMouseInvertedToo)
{
    RecordingTriggerPage page;
    ZTTrigger* trigger = system->GetCard()->GetTrigger(0);
    trigger->SetSourcePage(&page);
    // An inverted buffer turns the relation between level and row around; the marker must follow
    // the mouse all the same.
    for (bool inverted : {false, true}) {
        GiveRecords(1, inverted);
        // The drag of the round before left another level, so both rounds start from the same one.
        trigger->SetLevel(50);
        bar->update();
        Settle();
        const int from = MarkerOf(0).y;
        const int to = from + 10;
        Drag(from, to);
        // One pixel of slack, because the row is computed back from the level that was set.
        EXPECT_NEAR(MarkerOf(0).y, to, 1) << "inverted " << inverted;
        EXPECT_FALSE(bar->IsDragging());
    }
    EXPECT_GE(page.levels, 2);
    // Past the top the card clamps to full scale.
    GiveRecords(1, false);
    const int from = MarkerOf(0).y;
    // The target lies far above the bar, where the computed level would go well beyond the range;
    // the card must stop at 100.
    Drag(from, -2000);
    EXPECT_EQ(system->GetCard()->GetTriggerLevel(trigger), 100);
    // The page lives on this stack, so the trigger must forget it before the test returns.
    trigger->SetSourcePage(nullptr);
}

TEST_F(LeftBarTest, SlopeChangesByDoubleClickAndMenuCallThePageOnce)
{
    RecordingTriggerPage page;
    ZTCard* card = system->GetCard();
    ZTTrigger* trigger = card->GetTrigger(0);
    trigger->SetSourcePage(&page);
    const int y = MarkerOf(0).y;
    QTest::mouseMove(bar, QPoint(70, y));
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(70, y));
    Settle();
    // The slope was 1 from the set-up, so one double click turns it to 0 and tells the page once.
    // The presses inside the double click must not pass for a drag, hence no level update.
    EXPECT_EQ(card->GetTriggerSlope(trigger), 0u);
    EXPECT_EQ(page.controls, 1);
    EXPECT_EQ(page.levels, 0);

    // Back to rising, so that the menu has something to change. Setting it on the trigger does not
    // call the page: its count goes from 1 to just 2 by the end.
    card->GetTrigger(0)->SetSlope(1);
    QTest::mouseMove(bar, QPoint(70, y));
    bool shown = false;
    // The menu runs its own event loop and holds up the call that opens it, so the choice has to
    // be arranged beforehand. The timer fires inside that loop and picks the entry by keyboard,
    // which also closes the menu.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu open the flag stays false, and the check after the event reports it.
        if (!menu)
            return;
        shown = true;
        QAction* positive = zt::ui::findMenuAction(menu, ztleftbar::PositiveSlope);
        EXPECT_TRUE(positive && positive->isChecked());
        menu->setActiveAction(zt::ui::findMenuAction(menu, ztleftbar::NegativeSlope));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(70, y), bar->mapToGlobal(QPoint(70, y)));
    QApplication::sendEvent(bar, &event);
    Settle();
    EXPECT_TRUE(shown);
    EXPECT_EQ(card->GetTriggerSlope(trigger), 0u);
    EXPECT_EQ(page.controls, 2);
    trigger->SetSourcePage(nullptr);
}

TEST_F(LeftBarTest, RemovedTraceIsForgotten)
{
    const int y = MarkerOf(0).y;
    QTest::mouseMove(bar, QPoint(70, y));
    ASSERT_NE(bar->GetHoveredTrigger(), nullptr);
    // The trigger for the menu is set by hovering alone, before any click, so both pointers have
    // to be cleared when the trace goes.
    ASSERT_NE(bar->GetMenuTrigger(), nullptr);
    display->RemoveTraceOfChannel(Channel(0));
    // Asked without letting events run first: the pointers must be gone as soon as the trace is,
    // not at the next painting.
    EXPECT_EQ(bar->GetHoveredTrigger(), nullptr);
    EXPECT_EQ(bar->GetMenuTrigger(), nullptr);
    EXPECT_TRUE(bar->GetMarkers().empty());
}

TEST_F(LeftBarTest, ControlsOnTheBarTakeTheSelectedLabelsColours)
{
    // One control placed before the selection, one after: both follow it.
    auto* before = new QLabel("x", bar);
    ZTTrace* trace = display->FindTrace(Channel(0));
    const QColor ink = zt::gdi::toQColor(Channel(0)->GetColor());
    const QColor brush = zt::gdi::toQColor(ZTDisplayBarLeft::kBrushColor);
    const QColor plainInk = before->palette().color(QPalette::WindowText);
    // If the plain ink equalled the channel's colour, the checks below could not tell a changed
    // label from an unchanged one.
    ASSERT_NE(plainInk, ink);

    const int u = bar->GetLabelUnit();
    const int y0 = bar->mapFromGlobal(display->viewport()->mapToGlobal(QPoint(0, trace->ValueToY(0.0)))).y();
    // The label's first row starts one unit above the trace's zero line, so two rows further down
    // the click lands on it.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(20, y0 - u + 2));
    ASSERT_EQ(bar->GetSelectedTrace(), trace);
    auto* after = new QLabel("y", bar);
    // A control gets its colours when it is polished, which would otherwise wait until it is
    // shown. The posted events sent next carry the news of the new child to the bar.
    after->ensurePolished();
    QCoreApplication::sendPostedEvents();
    for (QLabel* label : {before, after}) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), ink);
        EXPECT_EQ(label->palette().color(QPalette::Window), brush);
    }

    // A click beside every label clears the selection and gives the controls their own colours back.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2));
    ASSERT_EQ(bar->GetSelectedTrace(), nullptr);
    EXPECT_EQ(before->palette().color(QPalette::WindowText), plainInk);

    // A removed trace takes its selection along.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(20, y0 - u + 2));
    ASSERT_EQ(bar->GetSelectedTrace(), trace);
    display->RemoveTraceOfChannel(Channel(0));
    // No click and no event in between: removing the trace must itself take the colours back, also
    // from the control added after the selection.
    EXPECT_EQ(after->palette().color(QPalette::WindowText), plainInk);
}

// The caption logo carries the program's logo, the one of the print headers, on its bar; the mask
// lets it through wherever it draws.
TEST(CaptionLogo, ImageIsTheProgramsLogoInsideTheMask)
{
    const QImage& image = ZTChildFrm::CaptionLogoImage();
    const QImage& mask = ZTChildFrm::CaptionLogoMask();
    ASSERT_EQ(image.size(), QSize(67, 16));
    // The same size lets one pair of coordinates address both pictures in the loop.
    ASSERT_EQ(mask.size(), image.size());
    const QRgb green = qRgb(0, 255, 0);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The top byte is the alpha value and says nothing about the colour, so it is masked
            // off on both sides.
            if ((image.pixel(x, y) & 0xFFFFFF) != (green & 0xFFFFFF))
                continue;
            // Uniting single pixels grows the smallest rectangle around all the green ones,
            // starting from an empty one.
            ink |= QRect(x, y, 1, 1);
            EXPECT_EQ(mask.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
        }
    ASSERT_FALSE(ink.isEmpty());
    // Thirteen rows of logo (53 columns and the pen's pixel) centred on the bar's rows 1 to 14.
    EXPECT_GE(ink.top(), 1);
    EXPECT_LE(ink.bottom(), 14);
    EXPECT_GE(ink.width(), 50);
    EXPECT_LE(ink.width(), 54);
    // The left margin against the right one. Ink from column 6 to 59 is 54 wide and leaves 6 on
    // the left and 66 - 59 = 7 on the right, a difference of 1.
    EXPECT_LE(std::abs(ink.left() - (image.width() - 1 - ink.right())), 2);
}
